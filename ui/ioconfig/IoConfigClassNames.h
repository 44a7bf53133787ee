#pragma once

namespace Znt
{
// Skin classes of the configuration panel and its popup button ----
inline constexpr const char* ioConfigPanelClassName = "ioConfigPanel";
inline constexpr const char* ioConfigCloseButton = "ioConfigPanel.closeButton";
inline constexpr const char* ioPopupButtonClassName = "ioPopupButton";
inline constexpr const char* ioMidiInDevicesListClassName = "ioConfigPanel.midiInDevicesList";
inline constexpr const char* ioAudioSampleRateClassName = "ioConfigPanel.sampleRate";
inline constexpr const char* ioAudioDevicesListClassName = "ioConfigPanel.audioDevicesList";
inline constexpr const char* ioAudioBufferSizeSliderClassName = "ioConfigPanel.bufferSize";
inline constexpr const char* ioAudioTempoClassName = "ioConfigPanel.tempo";
} // namespace Znt
