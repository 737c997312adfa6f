/*
 * Turns an input and an output buffer into one image: two waveform panels on a shared time axis
 * and, below them, both average spectra laid over each other. The drawing entry point sets out the
 * panels and passes each helper its rectangle; the helpers derive a plot rectangle inside it and a
 * small scale object that maps values to pixels, so grid and data agree. Spectra are computed
 * first as decibels per FFT bin, then smoothed into one point per pixel column. No state is kept
 * between calls, but within a panel the order matters, because later drawing covers earlier
 * drawing. Encoding the finished image as PNG is a separate step for the caller.
 */
#include "WaveformPicture.h"

#include "RenderLevels.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
    // The plug-in's own palette, so the picture looks like it belongs to it.
    const juce::Colour ink { 0xff182e32 };
    const juce::Colour muted { 0xff677775 };
    const juce::Colour paper { 0xfff5f0e8 };
    const juce::Colour accent { 0xff3f817e };
    const juce::Colour rule { 0xffd9d1c5 };
    const juce::Colour gold { 0xffa88b47 };

    // Shared by the waveform panels, the spectrum curves and the legend, so a colour means the
    // same signal throughout the picture.
    const juce::Colour inputColour = gold;
    const juce::Colour outputColour = accent;

    constexpr int margin = 32;
    // Room to the left of each panel for its level labels, which are drawn outside the panel's own
    // rectangle.
    constexpr int axisWidth = 52;
    // The bottom of the spectrum plot. It must stay negative, since levels are divided by it to
    // find their height.
    constexpr float floorDb = -120.0f;
    // Lies below floorDb, so a silent bin is clamped to the bottom edge of the plot while its
    // level stays finite.
    constexpr float silenceDb = -200.0f;

    juce::Font font (float size, bool bold = false)
    {
        return juce::Font (juce::FontOptions (size, bold ? juce::Font::bold : juce::Font::plain));
    }

    juce::String decibels (double dB)
    {
        // The logarithm of zero is minus infinity, so a level that is not finite is written as
        // text instead of a number.
        return std::isfinite (dB) ? juce::String (dB, 1) : juce::String ("-inf");
    }

    // A time step for the grid that gives at most about a dozen lines.
    double timeStep (double seconds)
    {
        // The steps ascend, so the first that fits is the finest allowed. For 30 seconds, 2.0
        // would give 15 intervals and is passed over, and 5.0 gives 6 and is taken. Beyond 7200
        // seconds even 600.0 is too fine and the fallback applies.
        for (const auto step : { 0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 30.0, 60.0, 120.0, 300.0, 600.0 })
            if (seconds / step <= 12.0)
                return step;

        return 1800.0;
    }

    void drawPanelFrame (juce::Graphics& g, juce::Rectangle<float> area)
    {
        g.setColour (juce::Colours::white.withAlpha (0.55f));
        g.fillRoundedRectangle (area, 6.0f);
        g.setColour (rule);
        g.drawRoundedRectangle (area, 6.0f, 1.0f);
    }

    // A waveform panel's vertical scale: -1 to +1 across the plot, clipped there.
    struct WaveScale
    {
        float centre = 0.0f;
        float halfHeight = 1.0f;

        // Pixel rows grow downwards, hence the subtraction. With centre 201 and half height 81, a
        // value of 0.5 lands at 160.5, and a sample of 1.7 is held at the +1 line, row 120.
        float yOf (double v) const { return centre - static_cast<float> (juce::jlimit (-1.0, 1.0, v)) * halfHeight; }
    };

    // Grid lines at full scale, half scale and the seconds, with the level labels on the left and,
    // below the lowest panel, the times.
    void drawWaveformGrid (juce::Graphics& g, juce::Rectangle<int> area, juce::Rectangle<int> plot, const WaveScale& scale, double seconds, bool withTimeLabels)
    {
        g.setColour (rule);
        for (const auto v : { -1.0, -0.5, 0.5, 1.0 })
            g.drawHorizontalLine (juce::roundToInt (scale.yOf (v)), static_cast<float> (plot.getX()), static_cast<float> (plot.getRight()));

        const auto step = timeStep (seconds);
        g.setFont (font (12.0f));

        // Adding the step repeatedly gathers rounding error: three times 0.1 is slightly more than
        // 0.3. The small tolerance keeps the last line when the length is a whole number of steps.
        // The length must be above zero, because positions are divided by it.
        for (double t = 0.0; t <= seconds + 1.0e-9; t += step)
        {
            const auto x = plot.getX() + juce::roundToInt (t / seconds * plot.getWidth());
            g.setColour (rule);
            g.drawVerticalLine (x, static_cast<float> (plot.getY()), static_cast<float> (plot.getBottom()));

            if (withTimeLabels)
            {
                g.setColour (muted);
                // The box is 60 pixels wide and starts 30 to the left, which centres the text on
                // its line. Only steps below one second need a decimal.
                g.drawText (juce::String (t, step < 1.0 ? 1 : 0) + " s", x - 30, area.getBottom() + 4, 60, 16, juce::Justification::centred);
            }
        }

        g.setColour (muted);
        g.setFont (font (11.0f));
        g.drawText ("+1", area.getX() - axisWidth, juce::roundToInt (scale.yOf (1.0)) - 8, axisWidth - 6, 16, juce::Justification::centredRight);
        g.drawText ("0", area.getX() - axisWidth, juce::roundToInt (scale.yOf (0.0)) - 8, axisWidth - 6, 16, juce::Justification::centredRight);
        g.drawText ("-1", area.getX() - axisWidth, juce::roundToInt (scale.yOf (-1.0)) - 8, axisWidth - 6, 16, juce::Justification::centredRight);
    }

    // The envelope: the min-max range of each column, lighter, with its RMS band on top.
    void drawEnvelope (juce::Graphics& g, juce::Rectangle<int> plot, const WaveScale& scale, const juce::AudioBuffer<float>& buffer, long long totalSamples, juce::Colour colour)
    {
        const auto length = static_cast<long long> (buffer.getNumSamples());
        const auto columns = plot.getWidth();

        // Each column covers its share of totalSamples, not of this buffer, so a shorter buffer
        // ends part way across and the two panels stay aligned. With 480000 samples over 1068
        // columns, column 1 covers samples 449 up to but not including 898.
        for (int column = 0; column < columns; ++column)
        {
            // Widened before multiplying, since column times totalSamples would pass the 32-bit
            // range at about two million samples.
            const auto begin = static_cast<long long> (column) * totalSamples / columns;
            // At least one sample per column, so a signal with fewer samples than columns repeats
            // samples across neighbours instead of producing empty ranges. The upper limit keeps
            // reads inside the buffer.
            const auto end = std::min (length, std::max (begin + 1, static_cast<long long> (column + 1) * totalSamples / columns));

            // Past this check the range holds at least one sample, so the RMS division has a
            // sample count above zero. An empty buffer leaves here at the first column.
            if (begin >= length)
                break;

            // Starting from zero ties each bar to the centre line: samples between 0.2 and 0.6 are
            // drawn from 0 to 0.6.
            auto low = 0.0, high = 0.0, energy = 0.0;

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (auto i = begin; i < end; ++i)
                {
                    const auto x = static_cast<double> (buffer.getSample (c, static_cast<int> (i)));
                    low = std::min (low, x);
                    high = std::max (high, x);
                    energy += x * x;
                }

            // The mean runs over samples and channels together, so a column at full scale in one
            // of two channels and silent in the other gives the square root of 0.5, about 0.71.
            const auto rms = std::sqrt (energy / static_cast<double> ((end - begin) * buffer.getNumChannels()));
            const auto x = static_cast<float> (plot.getX() + column);

            g.setColour (colour.withAlpha (0.45f));
            // The half pixel centres the line in its column, and the extra pixel at the lower end
            // keeps a silent column visible as a thin line.
            g.drawLine (x + 0.5f, scale.yOf (high), x + 0.5f, scale.yOf (low) + 1.0f, 1.0f);
            g.setColour (colour);
            g.drawLine (x + 0.5f, scale.yOf (rms), x + 0.5f, scale.yOf (-rms) + 1.0f, 1.0f);
        }
    }

    // The panel's name on the left and the buffer's peak and RMS levels on the right.
    void drawWaveformCaption (juce::Graphics& g, juce::Rectangle<int> area, const juce::AudioBuffer<float>& buffer, const juce::String& label)
    {
        // Measured over the whole buffer and from the samples themselves, so the numbers are not
        // affected by the clipping of the drawn waveform.
        const auto levels = render::Levels::of (buffer);
        g.setColour (ink);
        g.setFont (font (15.0f, true));
        g.drawText (label, area.getX() + 10, area.getY() + 4, 300, 18, juce::Justification::centredLeft);
        g.setColour (muted);
        g.setFont (font (13.0f));
        g.drawText ("peak " + decibels (levels.peakDb) + " dBFS   RMS " + decibels (levels.rmsDb) + " dBFS",
                    area.getRight() - 410,
                    area.getY() + 4,
                    400,
                    18,
                    juce::Justification::centredRight);
    }

    // Draws one panel from back to front: the frame fills the background, so it must come first,
    // then grid, envelope and caption. Grid and envelope get the same scale and the same total
    // length, which keeps the time lines true to the columns.
    void drawWaveform (juce::Graphics& g,
                       juce::Rectangle<int> area,
                       const juce::AudioBuffer<float>& buffer,
                       double sampleRate,
                       long long totalSamples,
                       const juce::String& label,
                       juce::Colour colour,
                       bool withTimeLabels)
    {
        drawPanelFrame (g, area.toFloat());

        // The 24 pixels taken off the top hold the caption, which ends 22 pixels below the panel's
        // edge.
        const auto plot = area.reduced (8, 24);
        const WaveScale scale { static_cast<float> (plot.getCentreY()), static_cast<float> (plot.getHeight()) * 0.5f };

        drawWaveformGrid (g, area, plot, scale, static_cast<double> (totalSamples) / sampleRate, withTimeLabels);
        drawEnvelope (g, plot, scale, buffer, totalSamples, colour);
        drawWaveformCaption (g, area, buffer, label);
    }

    // The spectrum panel's scales: frequency on a log axis from 20 Hz to 20 kHz (or half the sample
    // rate, when that is lower), level from 0 dB at the top down to the floor.
    struct SpectrumAxes
    {
        // The upper limit follows the sample rate: 44100 gives 20000 Hz, 32000 gives 16000 Hz. The
        // rate must be above 40 Hz for the axis to have any span.
        SpectrumAxes (juce::Rectangle<int> plotArea, double sampleRate)
            : plot (plotArea)
            , highHz (std::min (20000.0, sampleRate * 0.5))
        {
        }

        // Equal frequency ratios take equal widths. On an axis up to 20 kHz, 200 Hz is one of
        // three decades above 20 Hz and so sits a third of the way across. The frequency must be
        // positive.
        float xOf (double hz) const
        {
            return static_cast<float> (plot.getX()) + static_cast<float> (plot.getWidth()) * static_cast<float> (std::log (hz / lowHz) / std::log (highHz / lowHz));
        }

        // Both numbers are negative, so the ratio grows downwards: -60 dB over -120 gives 0.5, the
        // middle of the plot. Levels above 0 dB stay on the top edge and levels under the floor on
        // the bottom edge.
        float yOf (float dB) const
        {
            return static_cast<float> (plot.getY()) + static_cast<float> (plot.getHeight()) * juce::jlimit (0.0f, 1.0f, dB / floorDb);
        }

        const juce::Rectangle<int> plot;
        const double lowHz = 20.0;
        const double highHz;
    };

    // Sets no font of its own, like the level grid; both use the one the caller has selected.
    void drawFrequencyGrid (juce::Graphics& g, juce::Rectangle<int> area, const SpectrumAxes& axes)
    {
        for (const auto hz : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0, 20000.0 })
        {
            // The list ascends, so the first frequency beyond the axis ends the loop. At a rate of
            // 32000 the 20 kHz line is left out.
            if (hz > axes.highHz)
                break;

            const auto x = juce::roundToInt (axes.xOf (hz));
            g.setColour (rule);
            g.drawVerticalLine (x, static_cast<float> (axes.plot.getY()), static_cast<float> (axes.plot.getBottom()));
            g.setColour (muted);
            g.drawText (hz >= 1000.0 ? juce::String (hz / 1000.0, 0) + " kHz" : juce::String (hz, 0) + " Hz",
                        x - 30,
                        area.getBottom() + 4,
                        60,
                        16,
                        juce::Justification::centred);
        }
    }

    void drawLevelGrid (juce::Graphics& g, juce::Rectangle<int> area, const SpectrumAxes& axes)
    {
        // Steps of 20 are exact in floating point, so the loop reaches the floor itself and draws
        // its line, seven in total.
        for (auto dB = 0.0f; dB >= floorDb; dB -= 20.0f)
        {
            const auto y = juce::roundToInt (axes.yOf (dB));
            g.setColour (rule);
            g.drawHorizontalLine (y, static_cast<float> (axes.plot.getX()), static_cast<float> (axes.plot.getRight()));
            g.setColour (muted);
            g.drawText (juce::String (juce::roundToInt (dB)) + " dB", area.getX() - axisWidth, y - 8, axisWidth - 6, 16, juce::Justification::centredRight);
        }
    }

    // The level of the band from low to high (in bins) around centre: the power of its bins
    // averaged, bins at its edges weighted by how much of them lies inside. Where the band is
    // narrower than a bin the level is interpolated between the nearest bins.
    float bandLevel (const std::vector<float>& spectrum, double centre, double low, double high)
    {
        // A twelfth of an octave is about 0.058 times its centre, so this branch serves centres
        // below roughly 17 bins, near 100 Hz at a 48 kHz rate. A centre of 3.4 takes the level 0.4
        // of the way from bin 3 to bin 4. The centre must lie within the spectrum, which must not
        // be empty.
        if (high - low < 1.0)
        {
            const auto index = static_cast<size_t> (centre);
            const auto next = std::min (index + 1, spectrum.size() - 1);
            const auto fraction = static_cast<float> (centre - static_cast<double> (index));
            return spectrum[index] + (spectrum[next] - spectrum[index]) * fraction;
        }

        auto power = 0.0, weights = 0.0;

        // Bin k stands for the span from k - 0.5 to k + 0.5, and the loop starts at the bin
        // containing low. For a band from 10.2 to 12.6, bins 10 to 13 get weights 0.3, 1, 1 and
        // 0.1, which add up to the width of 2.4.
        for (auto k = static_cast<size_t> (std::max (0.0, std::floor (low + 0.5))); static_cast<double> (k) - 0.5 < high; ++k)
        {
            const auto bin = static_cast<double> (k);
            const auto weight = std::min (high, bin + 0.5) - std::max (low, bin - 0.5);

            if (weight > 0.0 && k < spectrum.size())
            {
                // Averaged as power, not as decibels, so strong bins dominate: equal parts of 0 dB
                // and -20 dB give about -3 dB, where a mean of decibels would give -10.
                power += weight * std::pow (10.0, 0.1 * static_cast<double> (spectrum[k]));
                weights += weight;
            }
        }

        return static_cast<float> (10.0 * std::log10 (power / weights));
    }

    // One point per pixel column, smoothed over a twelfth of an octave around the column's
    // frequency, so that the curve shows the tonal balance rather than every partial.
    juce::Path spectrumCurve (const std::vector<float>& spectrum, const SpectrumAxes& axes, double sampleRate)
    {
        const auto& plot = axes.plot;
        const auto binHz = sampleRate / static_cast<double> (1 << WaveformPicture::fftOrder);
        // A 24th of an octave to each side of the centre makes the full twelfth.
        const auto halfBand = std::pow (2.0, 1.0 / 24.0);
        const auto last = static_cast<double> (spectrum.size() - 1);
        juce::Path path;

        // Runs one past the width so that the curve reaches the right edge. Columns are spaced by
        // equal ratios to match the axis: halfway between 20 Hz and 20 kHz is about 632 Hz, or bin
        // 107.9 at 48 kHz.
        for (int column = 0; column <= plot.getWidth(); ++column)
        {
            const auto centre = std::min (last, axes.lowHz * std::pow (axes.highHz / axes.lowHz, static_cast<double> (column) / plot.getWidth()) / binHz);
            const auto low = centre / halfBand;
            // Half a bin past the last centre is where the last bin ends, so the band never claims
            // width that no bin covers.
            const auto high = std::min (last + 0.5, centre * halfBand);
            const auto point = juce::Point<float> (static_cast<float> (plot.getX() + column), axes.yOf (bandLevel (spectrum, centre, low, high)));

            if (column == 0)
                path.startNewSubPath (point);
            else
                path.lineTo (point);
        }

        return path;
    }

    void drawSpectraCaption (juce::Graphics& g, juce::Rectangle<int> area)
    {
        g.setColour (ink);
        g.setFont (font (15.0f, true));
        g.drawText ("Average spectrum", area.getX() + 10, area.getY() + 4, 300, 18, juce::Justification::centredLeft);

        g.setFont (font (13.0f));
        // Two entries of 90 pixels fit into these 190, each a swatch of 22 followed by its text,
        // leaving a small gap at the panel's edge.
        auto legendX = area.getRight() - 190;

        for (const auto& [text, colour] : { std::pair<const char*, juce::Colour> { "input", inputColour },
                                            std::pair<const char*, juce::Colour> { "output", outputColour } })
        {
            g.setColour (colour);
            g.fillRect (legendX, area.getY() + 12, 22, 3);
            g.setColour (ink);
            g.drawText (text, legendX + 28, area.getY() + 4, 60, 18, juce::Justification::centredLeft);
            legendX += 90;
        }
    }

    void drawSpectra (juce::Graphics& g,
                      juce::Rectangle<int> area,
                      const std::vector<float>& input,
                      const std::vector<float>& output,
                      double sampleRate)
    {
        drawPanelFrame (g, area.toFloat());

        // Leaves 32 pixels above the plot, which keeps the curves clear of the caption and legend.
        const SpectrumAxes axes (area.reduced (8, 28).withTrimmedTop (4), sampleRate);
        g.setFont (font (12.0f));
        drawFrequencyGrid (g, area, axes);
        drawLevelGrid (g, area, axes);

        g.saveState();
        // A stroke has width, so a curve lying on the top or bottom edge would spill over it. The
        // clip must be lifted again before the caption, which is drawn outside the plot.
        g.reduceClipRegion (axes.plot);
        g.setColour (inputColour);
        g.strokePath (spectrumCurve (input, axes, sampleRate), juce::PathStrokeType (1.4f));
        // Drawn second and slightly thicker, so the output stays visible where both curves
        // coincide.
        g.setColour (outputColour);
        g.strokePath (spectrumCurve (output, axes, sampleRate), juce::PathStrokeType (1.6f));
        g.restoreState();

        drawSpectraCaption (g, area);
    }
} // namespace

// Cuts each channel into windowed frames, adds up the squared magnitudes per bin, then divides by
// the number of frames and by the power of a full-scale sine. Power is summed after the transform,
// so channels of opposite polarity do not cancel. The result has 4097 entries for any buffer,
// which the curve drawing relies on.
std::vector<float> WaveformPicture::averageSpectrumDb (const juce::AudioBuffer<float>& buffer)
{
    constexpr int size = 1 << fftOrder;
    constexpr int hop = size / 2;
    const auto bins = static_cast<size_t> (size / 2 + 1);

    juce::dsp::FFT fft (fftOrder);
    std::vector<float> window (static_cast<size_t> (size));
    // The table is left unnormalised; its sum is measured next and divided out through the
    // reference level.
    juce::dsp::WindowingFunction<float>::fillWindowingTables (window.data(), window.size(), juce::dsp::WindowingFunction<float>::hann, false);

    double windowSum = 0.0;
    for (const auto w : window)
        windowSum += static_cast<double> (w);

    // The transform works in place and needs twice its size as working space, though only the
    // first half carries samples in.
    std::vector<float> frame (static_cast<size_t> (2 * size));
    std::vector<double> power (bins, 0.0);
    const auto length = buffer.getNumSamples();
    long long frames = 0;

    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        // The first frame is always taken, even when the buffer is shorter than a frame; later
        // ones must fit whole. 20000 samples give three frames, starting at 0, 4096 and 8192.
        for (int start = 0; start == 0 || start + size <= length; start += hop)
        {
            // The transform has overwritten the buffer with magnitudes, so it is cleared each
            // time. This also supplies the zero padding: 5000 samples leave the remaining 3192
            // places at zero.
            std::fill (frame.begin(), frame.end(), 0.0f);
            const auto count = std::min (size, length - start);

            for (int i = 0; i < count; ++i)
                frame[static_cast<size_t> (i)] = buffer.getSample (c, start + i) * window[static_cast<size_t> (i)];

            fft.performFrequencyOnlyForwardTransform (frame.data(), true);

            for (size_t k = 0; k < bins; ++k)
                power[k] += static_cast<double> (frame[k]) * static_cast<double> (frame[k]);

            // Counts frames of each channel separately, so the result is a mean over channels too:
            // a tone present in one of two channels reads about 3 dB lower than in both.
            ++frames;
        }
    }

    // A full-scale sine peaks at half the window's sum.
    const auto reference = 0.25 * windowSum * windowSum;
    // Bins without any power keep this value, and so does the entire spectrum when there are no
    // channels and hence no frames to divide by.
    std::vector<float> spectrum (bins, silenceDb);

    for (size_t k = 0; k < bins && frames > 0; ++k)
    {
        // A sine of amplitude 0.1 has a hundredth of the reference power at its peak and so comes
        // out at about -20 dB.
        const auto mean = power[k] / static_cast<double> (frames);

        if (mean > 0.0)
            spectrum[k] = std::max (silenceDb, static_cast<float> (10.0 * std::log10 (mean / reference)));
    }

    return spectrum;
}

juce::Image WaveformPicture::draw (const Content& content)
{
    juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    g.fillAll (paper);

    g.setColour (ink);
    g.setFont (font (24.0f, true));
    g.drawText (content.title, margin, 18, width - 2 * margin, 30, juce::Justification::centredLeft);
    g.setColour (muted);
    g.setFont (font (14.0f));
    g.drawFittedText (content.subtitle, margin, 50, width - 2 * margin, 36, juce::Justification::topLeft, 2);

    // Stands in for a missing input or output, so the code below needs no null checks: its panel
    // shows frame and grid without an envelope, and its spectrum lies on the floor. It must live
    // as long as the references bound to it.
    const juce::AudioBuffer<float> empty;
    const auto& input = content.input != nullptr ? *content.input : empty;
    const auto& output = content.output != nullptr ? *content.output : empty;
    // The longer buffer sets the time axis for both panels. The minimum of one sample keeps the
    // duration above zero when both are empty.
    const auto totalSamples = std::max<long long> (1, std::max (input.getNumSamples(), output.getNumSamples()));

    const auto left = margin + axisWidth;
    const auto panelWidth = width - left - margin;
    // Only the lower waveform panel has time labels. They hang below its rectangle, hence the 44
    // pixels before the spectrum panel against 12 between the two waveforms.
    drawWaveform (g, { left, 96, panelWidth, 210 }, input, content.sampleRate, totalSamples, "Input", inputColour, false);
    drawWaveform (g, { left, 318, panelWidth, 210 }, output, content.sampleRate, totalSamples, "Output", outputColour, true);
    drawSpectra (g, { left, 572, panelWidth, 290 }, averageSpectrumDb (input), averageSpectrumDb (output), content.sampleRate);

    return image;
}

// The error text is written only on failure and left as it was on success, so the return value is
// what tells the two apart.
bool WaveformPicture::writePng (const juce::Image& image, juce::OutputStream& stream, juce::String& error)
{
    juce::PNGImageFormat png;

    if (! png.writeImageToStream (image, stream))
    {
        error = "the PNG encoder failed";
        return false;
    }

    // Pushes out what the stream may still hold in its buffer, so the data does not wait for the
    // stream to be closed.
    stream.flush();
    return true;
}
