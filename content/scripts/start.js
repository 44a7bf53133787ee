// Start script of the default content. It runs after every project load, before the instrument
// exists: the parameter ids are already globals holding their indexes.
var v3spera = {
    macros: [macro1, macro2, macro3, macro4],
    started: true
};
