// Start script of the default content. It runs after every project load, before the instrument
// exists: the parameter ids are already globals holding their indexes.
var v3spera = {
    macros: [masterLevel, masterPan, transpose, layerLevel, layerPan, layerTranspose, layerTune, layerPitchShift,
             layerGlide, layerFadein, layerOn, macro1, macro2, layerSolo, macro3, macro4, filterCutoff, filterResonance,
             ampAttack, ampRelease, effectMix],
    started: true
};
