// Saving and restoring the instance with the host's project. The block is the parameter tree as XML
// in the framework's binary wrapper: root "TormelSuiteState", one PARAM element (id, value) per
// parameter. A linked instance saves the sound it follows (its controller's values); states saved
// before Lift existed restore Lift at its defaults.
//
// Contract: called by the host on its own (non-audio) thread, possibly while audio runs. Both calls
// allocate (XML, value trees). A save reads the parameters' raw values and the link hub, lock-free;
// a restore replaces the parameter tree under the tree's own lock. A restore never throws and never reports: data that is not one of our blocks is ignored,
// and a saved entry that is not a usable value for a known parameter is ignored entry by entry.
// Whatever was restored, the tree afterwards holds exactly one PARAM child per parameter, so the
// next save is always complete and clean.

#include "ParameterTables.h"
#include "SuiteProcessor.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string_view>
#include <vector>

namespace
{
    const juce::Identifier idProperty { "id" };
    const juce::Identifier valueProperty { "value" };
    const juce::Identifier paramTag { "PARAM" };

    int liftIndexOf (const juce::String& id)
    {
        for (size_t i = 0; i < liftParameterIds.size(); ++i)
            if (id == liftParameterIds[i])
                return static_cast<int> (i);

        return -1;
    }

    bool isAsciiDigit (juce::juce_wchar c)
    {
        return c >= '0' && c <= '9';
    }

    // A plain decimal number as any version of the plug-in writes it: optional sign, digits with an
    // optional fraction, optional exponent. Text, "nan", "inf", hex or a number followed by anything
    // else is not one.
    bool isDecimalNumber (const juce::String& text)
    {
        auto p = text.getCharPointer();

        if (*p == '+' || *p == '-')
            ++p;

        int mantissaDigits = 0;

        for (; isAsciiDigit (*p); ++p)
            ++mantissaDigits;

        if (*p == '.')
            for (++p; isAsciiDigit (*p); ++p)
                ++mantissaDigits;

        if (mantissaDigits == 0)
            return false;

        if (*p == 'e' || *p == 'E')
        {
            ++p;

            if (*p == '+' || *p == '-')
                ++p;

            if (! isAsciiDigit (*p))
                return false;

            while (isAsciiDigit (*p))
                ++p;
        }

        return p.isEmpty();
    }

    // Well-formed UTF-8 without a zero byte, as every block we write is. The framework's XML reader
    // steps over multi-byte characters by their lead byte alone, so a malformed sequence near the end
    // of the text would walk it past the end of its buffer: such text is never handed to it.
    bool isWellFormedUtf8 (const juce::uint8* bytes, size_t size)
    {
        for (size_t i = 0; i < size;)
        {
            const auto lead = bytes[i];

            if (lead == 0)
                return false;

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            size_t extra = 0;
            juce::uint32 smallest = 0;

            if (lead >= 0xc2 && lead <= 0xdf)
            {
                extra = 1;
                smallest = 0x80;
            }
            else if (lead >= 0xe0 && lead <= 0xef)
            {
                extra = 2;
                smallest = 0x800;
            }
            else if (lead >= 0xf0 && lead <= 0xf4)
            {
                extra = 3;
                smallest = 0x10000;
            }
            else
            {
                return false;
            }

            if (size - i <= extra)
                return false;

            auto code = static_cast<juce::uint32> (lead & (0x3fu >> extra));

            for (size_t k = 1; k <= extra; ++k)
            {
                const auto next = bytes[i + k];

                if ((next & 0xc0u) != 0x80u)
                    return false;

                code = (code << 6) | static_cast<juce::uint32> (next & 0x3fu);
            }

            if (code < smallest || code > 0x10ffffu || (code >= 0xd800u && code <= 0xdfffu))
                return false;

            i += extra + 1;
        }

        return true;
    }

    // We never write a document type declaration. A block with one would define entities of its own
    // for the framework's reader to expand; it is not one of ours, and is not read.
    bool hasDocumentType (const juce::uint8* bytes, size_t size)
    {
        const std::string_view text (reinterpret_cast<const char*> (bytes), size);
        return text.find ("<!DOCTYPE") != std::string_view::npos;
    }

    // Our blocks are two elements deep (the root and its PARAM entries). The framework's XML reader
    // recurses once per level of nesting, so a damaged or hostile block nested thousands deep would
    // exhaust the host thread's stack (a 12 KB block does on Windows' 1 MB main thread). Anything
    // deeper than this is not one of ours, and is turned away before the reader sees it.
    constexpr int maxElementDepth = 8;

    // Where the construct opened at text[at] ends (one past its closing marker), or npos when the text
    // ends first.
    size_t endOf (std::string_view text, size_t at, std::string_view closing)
    {
        const auto found = text.find (closing, at);
        return found == std::string_view::npos ? found : found + closing.size();
    }

    // One past the '>' that ends the tag opened at text[at], stepping over quoted attribute values as
    // the reader does; npos when the text ends first. selfClosing tells whether it ended with "/>".
    size_t endOfTag (std::string_view text, size_t at, bool& selfClosing)
    {
        char quote = 0;

        for (auto i = at + 1; i < text.size(); ++i)
        {
            const auto c = text[i];

            if (quote != 0)
                quote = c == quote ? 0 : quote;
            else if (c == '"' || c == '\'')
                quote = c;
            else if (c == '>')
            {
                selfClosing = text[i - 1] == '/';
                return i + 1;
            }
        }

        return std::string_view::npos;
    }

    // A bounded, non-recursive scan of the element nesting: true when elements open deeper than
    // maxElementDepth, or when a tag, comment, processing instruction or CDATA section is left open
    // (never so in a block we wrote). Comments, processing instructions and CDATA nest nothing, as
    // for the reader; every other "<" that is not "</" counts as an opening tag, which can only
    // overstate the depth.
    bool isNestedTooDeep (const juce::uint8* bytes, size_t size)
    {
        const std::string_view text (reinterpret_cast<const char*> (bytes), size);
        int depth = 0;

        for (auto at = text.find ('<'); at != std::string_view::npos; at = text.find ('<', at))
        {
            const auto rest = text.substr (at);
            bool selfClosing = false;
            size_t next = 0;

            if (rest.rfind ("<!--", 0) == 0)
                next = endOf (text, at + 4, "-->");
            else if (rest.rfind ("<?", 0) == 0)
                next = endOf (text, at + 2, "?>");
            else if (rest.rfind ("<![CDATA[", 0) == 0)
                next = endOf (text, at + 9, "]]>");
            else if (rest.rfind ("</", 0) == 0)
            {
                depth = std::max (depth - 1, 0);
                next = endOf (text, at + 2, ">");
            }
            else
            {
                next = endOfTag (text, at, selfClosing);

                if (! selfClosing && ++depth > maxElementDepth)
                    return true;
            }

            if (next == std::string_view::npos)
                return true;

            at = next;
        }

        return false;
    }

    // One saved parameter: <PARAM id="..." value="..."/>.
    juce::ValueTree paramEntry (const juce::String& id, const juce::var& value)
    {
        juce::ValueTree entry (paramTag);
        entry.setProperty (idProperty, id, nullptr);
        entry.setProperty (valueProperty, value, nullptr);
        return entry;
    }

    // A value as the parameter holds it once set through the host: on its legal grid, in single
    // precision. Saves write this form and restores read into it, so a value survives any number of
    // save and restore rounds unchanged, to the bit.
    double legalValue (double value, const juce::RangedAudioParameter& parameter)
    {
        return static_cast<double> (parameter.convertFrom0to1 (parameter.convertTo0to1 (static_cast<float> (value))));
    }

    // The value a saved entry gives the parameter: a finite number inside the parameter's range
    // (allowing for the last digit of a printed float), clamped and snapped to a legal value. Anything
    // else (text, NaN, infinity, a value no version of the plug-in could have written) gives nothing,
    // and the parameter is then treated as if its entry were missing.
    std::optional<double> usableValue (const juce::String& savedText, const juce::RangedAudioParameter& parameter)
    {
        const auto text = savedText.trim();

        if (! isDecimalNumber (text))
            return std::nullopt;

        const auto number = text.getDoubleValue();
        const auto& range = parameter.getNormalisableRange();
        const auto tolerance = 1.0e-6 * static_cast<double> (range.end - range.start);

        if (! std::isfinite (number) || number < range.start - tolerance || number > range.end + tolerance)
            return std::nullopt;

        return legalValue (number, parameter);
    }
} // namespace

// One PARAM child per parameter, in the order the host lists them, each value in the form a restore
// gives it (see legalValue). A fresh instance, a restored one and a linked one then save equal values
// as equal bytes, so a host comparing state blocks sees a change only where a value changed.
void SuiteProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // A linked instance saves the sound it follows: its controller's shared values, with its own
    // placement and pair.
    const auto placement = readPlacement();
    suite::LinkSnapshot controller;
    const auto followsController = (placement == suite::Placement::afterAmp || placement == suite::Placement::backingBus)
                                   && readSlot (readPair(), controller);

    juce::ValueTree state (parameters.state.getType());

    for (auto* listed : getParameters())
    {
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (listed);

        if (parameter == nullptr)
            continue;

        const auto& id = parameter->paramID;
        const auto shared = sharedIndexOf (id.toStdString());
        const auto value = followsController && shared >= 0 ? static_cast<double> (controller[shared])
                                                            : static_cast<double> (parameters.getRawParameterValue (id)->load());
        state.appendChild (paramEntry (id, legalValue (value, *parameter)), nullptr);
    }

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
    // Whether a saved block may reach the XML reader at all. A block cut short (fewer text bytes than
    // its own length field promises) is damaged, even where the XML reader would still accept what is
    // left: it closes an element at a bare "</".
    bool isReadableStateBlock (const void* data, int sizeInBytes)
    {
        if (data == nullptr || sizeInBytes <= 8)
            return false;

        const auto* bytes = static_cast<const juce::uint8*> (data);
        const auto textLength = static_cast<size_t> (juce::ByteOrder::littleEndianInt (bytes + 4));

        return textLength <= static_cast<size_t> (sizeInBytes) - 8
               && isWellFormedUtf8 (bytes + 8, textLength)
               && ! hasDocumentType (bytes + 8, textLength)
               && ! isNestedTooDeep (bytes + 8, textLength);
    }

    // The usable saved value of each parameter, by its index. Only PARAM entries that name one of our
    // parameters with a usable value count. If an id appears twice, the later entry wins, as it
    // would if the framework read the tree itself.
    std::vector<std::optional<double>> savedValues (const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& parameters, size_t numParameters)
    {
        std::vector<std::optional<double>> saved (numParameters);

        for (const auto* element : xml.getChildIterator())
        {
            if (element->getTagName() != paramTag.toString()) // tags are case-sensitive: "param" is not ours
                continue;

            const auto* parameter = parameters.getParameter (element->getStringAttribute (idProperty.toString()));

            if (parameter == nullptr)
                continue;

            if (const auto value = usableValue (element->getStringAttribute (valueProperty.toString()), *parameter))
                saved[static_cast<size_t> (parameter->getParameterIndex())] = value;
        }

        return saved;
    }

    // What a parameter the state does not hold comes back as: Lift (saved before it existed) at its
    // defaults and on "Amp drive", not as it was set; anything else keeps its current value.
    juce::var missingValue (const juce::String& id, juce::AudioProcessorValueTreeState& parameters)
    {
        if (const auto liftIndex = liftIndexOf (id); liftIndex >= 0)
            return static_cast<double> (liftDefaults[static_cast<size_t> (liftIndex)]);

        if (id == "liftDestination")
            return 0;

        return static_cast<double> (parameters.getRawParameterValue (id)->load());
    }
} // namespace

void SuiteProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (! isReadableStateBlock (data, sizeInBytes))
        return;

    const auto xml = getXmlFromBinary (data, sizeInBytes);

    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (parameters.state.getType().toString()))
        return;

    const auto& all = getParameters();
    const auto saved = savedValues (*xml, parameters, static_cast<size_t> (all.size()));

    // A fresh tree, one child per parameter in the order the host lists them, so nothing but our own
    // entries reaches the parameters or the next save (not the root's spelling either).
    juce::ValueTree restored (parameters.state.getType());

    for (auto* listed : all)
    {
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*> (listed);

        if (parameter == nullptr || parameters.getParameter (parameter->paramID) != parameter)
            continue;

        const auto& entry = saved[static_cast<size_t> (parameter->getParameterIndex())];
        restored.appendChild (paramEntry (parameter->paramID, entry ? juce::var (*entry) : missingValue (parameter->paramID, parameters)), nullptr);
    }

    parameters.replaceState (restored);
}
