// Compiles JUCE's DSP module (FFT and windowing for the render tool's spectra) once, on top of the
// JUCE modules the host library already compiled. A JUCE module source must stand alone.
#include <juce_dsp/juce_dsp.cpp>
