// Saving and restoring an instance as a host does: the block's layout, round trips, what a linked
// instance saves, old states without Lift, partial states, and data that must change nothing.

#include "ChangedParameters.h"
#include "SmallStack.h"
#include "SuiteProcessor.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace
{
    using Setting = ParameterSetting;
    // The shared list of settings the tests use as a state that differs from the defaults. It
    // names each of the 37 parameters, "stage" and "group" included, which the linked test relies
    // on when it filters those two out and asserts that 35 are left. Some expectations are tied to
    // its values: "feel" is 12.3 and "liftDestination" is 1.
    const auto& changed = everyParameterChanged();

    // Plain-value tolerance: a value passes through the normalised form in single precision, so it
    // may come back a few ulps away; a wrong value is at least one step (0.1) away.
    constexpr float tolerance = 1.0e-4f;

    // Goes through the host-facing setter, which takes a normalised 0 to 1 value, so the plain
    // value is converted first and comes back through the parameter's own range. An unknown id
    // fails the test, but ASSERT_NE only returns from this helper and the calling test runs on.
    void set (SuiteProcessor& processor, const juce::String& id, float plain)
    {
        auto* parameter = processor.parameters.getParameter (id);
        ASSERT_NE (parameter, nullptr) << id;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plain));
    }

    // Applies the settings in order, so a later entry for the same id wins. Tests build on this by
    // calling it twice, first with a full set and then with a few overrides.
    void setAll (SuiteProcessor& processor, const std::vector<Setting>& settings)
    {
        for (const auto& s : settings)
            set (processor, s.id, s.value);
    }

    // Reads the plain value, not the normalised one. The pointer is dereferenced without a check,
    // so the id must belong to an existing parameter.
    float valueOf (SuiteProcessor& processor, const juce::String& id)
    {
        return processor.parameters.getRawParameterValue (id)->load();
    }

    using Values = std::map<juce::String, float>;

    // Takes a snapshot of the live parameters by id. The map sorts by id, so the host's order is
    // lost here and StateBytes has to check it separately. A parameter that is not a
    // RangedAudioParameter would make the reference cast throw.
    Values valuesOf (SuiteProcessor& processor)
    {
        Values values;

        for (auto* parameter : processor.getParameters())
        {
            const auto& id = dynamic_cast<juce::RangedAudioParameter&> (*parameter).paramID;
            values[id] = valueOf (processor, id);
        }

        return values;
    }

    // Equal sizes plus the presence of each expected id mean that both maps hold exactly the same
    // ids, so an extra entry fails as surely as a missing one. The assertions leave only this
    // helper, not the test that called it.
    void expectValues (const Values& actual, const Values& expected)
    {
        ASSERT_EQ (actual.size(), expected.size());

        for (const auto& [id, value] : expected)
        {
            ASSERT_EQ (actual.count (id), 1u) << id;
            EXPECT_NEAR (actual.at (id), value, tolerance) << id;
        }
    }

    juce::MemoryBlock save (SuiteProcessor& processor)
    {
        juce::MemoryBlock block;
        processor.getStateInformation (block);
        return block;
    }

    void restore (SuiteProcessor& processor, const juce::MemoryBlock& block)
    {
        processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    // The framework's block, written out by hand: magic, little-endian length, text, zero byte.
    juce::MemoryBlock blockOfBytes (const void* text, size_t size)
    {
        const auto length = static_cast<juce::uint32> (size);
        juce::MemoryBlock block;
        // The length is split by shifts, so the byte order does not depend on the machine. A text
        // of 300 bytes (0x12c) gives 0x2c, 0x01, 0, 0, and the whole block is 8 + 300 + 1 = 309
        // bytes.
        const juce::uint8 header[] = { 0x56, 0x43, 0x32, 0x21, static_cast<juce::uint8> (length & 0xff), static_cast<juce::uint8> ((length >> 8) & 0xff), static_cast<juce::uint8> ((length >> 16) & 0xff), static_cast<juce::uint8> (length >> 24) };
        block.append (header, sizeof (header));
        // The text is copied by its size and is not treated as a C string. Zero bytes and broken
        // UTF-8 therefore reach the processor unchanged, which the malformed-text cases need.
        block.append (text, size);
        const char zero = 0;
        block.append (&zero, 1);
        return block;
    }

    // The length in the header counts UTF-8 bytes, not characters, which is why the string is
    // converted before its size is taken.
    juce::MemoryBlock blockOf (const juce::String& xmlText)
    {
        const auto text = xmlText.toStdString();
        return blockOfBytes (text.data(), text.size());
    }

    // Parses with JUCE's own reader and not with the processor's restore, so a save can be
    // inspected without trusting the code under test. The result is null when the block cannot be
    // read.
    std::unique_ptr<juce::XmlElement> xmlOf (const juce::MemoryBlock& block)
    {
        return juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
    }

    // The saved PARAM entries as id -> value; fails the test on anything but one valid entry per id.
    Values savedValues (const juce::MemoryBlock& block)
    {
        Values values;
        const auto xml = xmlOf (block);
        EXPECT_NE (xml, nullptr);

        // EXPECT_NE does not stop the function, and the ASSERT macros cannot be used in one that
        // returns a value, so the null case leaves by hand. The empty map then also fails the
        // caller's size comparison.
        if (xml == nullptr)
            return values;

        EXPECT_EQ (xml->getTagName(), "TormelSuiteState");
        EXPECT_EQ (xml->getNumAttributes(), 0);

        for (const auto* child : xml->getChildIterator())
        {
            EXPECT_EQ (child->getTagName(), "PARAM");
            EXPECT_EQ (child->getNumAttributes(), 2);
            EXPECT_EQ (child->getNumChildElements(), 0);
            const auto id = child->getStringAttribute ("id");
            // Has to run before the assignment below, which would create the entry and hide
            // whether the id had been seen already.
            EXPECT_EQ (values.count (id), 0u) << "twice: " << id;
            // getDoubleAttribute gives 0 for a missing attribute, which would look like a
            // legitimate value of 0; only this check tells the two apart.
            EXPECT_TRUE (child->hasAttribute ("value")) << id;
            values[id] = static_cast<float> (child->getDoubleAttribute ("value"));
        }

        return values;
    }

    // The instance's own save, edited: entries replaced or removed by id, extra XML appended.
    juce::MemoryBlock editedSave (SuiteProcessor& processor,
                                  const std::map<juce::String, juce::String>& replace,
                                  const std::vector<juce::String>& remove,
                                  const juce::String& append = {})
    {
        // Starting from a real save keeps the entries that a case does not mention at the
        // instance's current values. The ids in replace and remove must exist in that save,
        // because the lookups below are used without a null check.
        auto xml = xmlOf (save (processor));

        for (const auto& [id, value] : replace)
            xml->getChildByAttribute ("id", id)->setAttribute ("value", value);

        // Removal comes after replacement, so an id in both lists ends up removed. The true
        // argument deletes the detached element.
        for (const auto& id : remove)
            xml->removeChildElement (xml->getChildByAttribute ("id", id), true);

        auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

        // Works on the text, so the extra XML can be something the element classes would not
        // produce, such as a second entry for the same id. It lands just before the closing tag
        // and is therefore read after the entries that were kept.
        if (append.isNotEmpty())
            text = text.replace ("</TormelSuiteState>", append + "</TormelSuiteState>");

        return blockOf (text);
    }

    // Takes the map by value, so the caller's copy stays as it was. Given an empty map, it simply
    // turns a settings list into a map.
    Values withChanges (Values values, const std::vector<Setting>& settings)
    {
        for (const auto& s : settings)
            values[s.id] = s.value;

        return values;
    }

    // A Before amp controller on a pair, publishing from its first link exchange.
    std::unique_ptr<SuiteProcessor> makeController (int pair, const std::vector<Setting>& sound)
    {
        // The order matters: "stage" and "group" are set after the sound, so a list that carries
        // its own values for them, such as the full changed set, cannot move the controller
        // elsewhere. Preparing comes last, when the values to publish are in place. The caller
        // must keep the returned object for as long as the pair is to have a controller.
        auto controller = std::make_unique<SuiteProcessor>();
        setAll (*controller, sound);
        set (*controller, "stage", 1.0f);
        set (*controller, "group", static_cast<float> (pair));
        controller->prepareToPlay (48000.0, 64);
        return controller;
    }
} // namespace

TEST (StateBlock, IsTheFrameworksXmlBlockWithOnePlainEntryPerParameter)
{
    SuiteProcessor processor;
    setAll (processor, changed);
    const auto block = save (processor);
    const auto* bytes = static_cast<const juce::uint8*> (block.getData());

    // Eight header bytes and the closing zero make nine, so anything larger holds at least one
    // character of text. It is an assertion because the header bytes are indexed right after it.
    ASSERT_GT (block.getSize(), 9u);
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);
    // Each byte is widened before it is shifted. Otherwise it would be promoted to int, and a top
    // byte of 0x80 or more shifted by 24 would not fit.
    const auto length = static_cast<size_t> (bytes[4]) | (static_cast<size_t> (bytes[5]) << 8)
                        | (static_cast<size_t> (bytes[6]) << 16) | (static_cast<size_t> (bytes[7]) << 24);
    // Must stop the test on failure, since the next line uses this length as an index into the
    // block.
    ASSERT_EQ (length + 9, block.getSize());
    EXPECT_EQ (bytes[8 + length], 0);

    const juce::String text (reinterpret_cast<const char*> (bytes + 8), length);
    EXPECT_FALSE (text.containsChar ('\n'));
    EXPECT_TRUE (text.contains ("<TormelSuiteState"));

    // Checks the contents as well as the framing: one entry for each of the 37 parameters, holding
    // plain values that match the live ones.
    const auto saved = savedValues (block);
    EXPECT_EQ (saved.size(), 37u);
    expectValues (saved, valuesOf (processor));
}

TEST (StateRoundTrip, RestoresAll37ValuesIntoTheSameOrAFreshInstance)
{
    SuiteProcessor source;
    setAll (source, changed);
    const auto expected = valuesOf (source);
    // Proves that the source really took the changed values and that the list covers each
    // parameter. Without this, a setter that did nothing would leave defaults on both sides and
    // the round trip would still pass.
    expectValues (expected, withChanges ({}, changed));
    const auto block = save (source);

    SuiteProcessor fresh;
    restore (fresh, block);
    expectValues (valuesOf (fresh), expected);

    // Same instance, moved back to other values in between.
    SuiteProcessor defaults;
    // Moves a few parameters away from the saved values first; a restore that did nothing would
    // otherwise pass on the same instance.
    setAll (source, { { "feel", 70.0f }, { "power", 1.0f }, { "stage", 3.0f }, { "liftBody", 5.0f }, { "warmth", 2000.0f } });
    restore (source, block);
    expectValues (valuesOf (source), expected);

    // And back again: a default instance's save restores the defaults.
    restore (source, save (defaults));
    expectValues (valuesOf (source), valuesOf (defaults));
}

TEST (StateBytes, EqualValuesSaveEqualBytesWhicheverWayTheInstanceReachedThem)
{
    const auto bytesEqual = [] (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
    { return a == b; };

    // The empty list leaves the instance at its defaults, so the same checks run once on an
    // untouched instance and once on a fully changed one.
    for (const auto& settings : { std::vector<Setting> {}, changed })
    {
        SCOPED_TRACE (settings.empty() ? "defaults" : "every parameter changed");

        SuiteProcessor edited; // values set as a host or the editor sets them
        setAll (edited, settings);
        const auto first = save (edited);

        SuiteProcessor restored; // the same values through a restore
        restore (restored, first);
        const auto second = save (restored);
        EXPECT_TRUE (bytesEqual (first, second)) << xmlOf (first)->toString() << "\n"
                                                 << xmlOf (second)->toString();

        // Restoring over identical values must not disturb anything either, so the third save is
        // compared with the first and not merely with the second.
        restore (restored, second); // and again
        EXPECT_TRUE (bytesEqual (save (restored), first));

        // Entries in another order and a value written as an integer, as older saves and other
        // writers have them, read the same and save canonically.
        auto xml = xmlOf (first);
        // The children are collected before any is detached, because removing an element while
        // walking the list would break the iteration.
        juce::Array<juce::XmlElement*> children;

        for (auto* child : xml->getChildIterator())
            children.add (child);

        // The false argument detaches without deleting. Until the next loop hands them back to the
        // root, the elements are held only by the pointers in this array.
        for (auto* child : children)
            xml->removeChildElement (child, false);

        // Counts down, from index 36 to 0 for 37 entries, so they go back in reverse order.
        for (int i = children.size(); --i >= 0;)
            xml->addChildElement (children[i]);

        // The integer must equal the value already in the save, 0 for the defaults and 1 for the
        // changed set, so that only the spelling differs and the comparisons below still hold.
        xml->getChildByAttribute ("id", "liftDestination")->setAttribute ("value", settings.empty() ? "0" : "1");
        SuiteProcessor reordered;
        restore (reordered, blockOf (xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())));
        expectValues (valuesOf (reordered), valuesOf (edited));
        EXPECT_TRUE (bytesEqual (save (reordered), first));
    }

    // Every save lists the parameters in the host's order.
    SuiteProcessor processor;
    const auto xml = xmlOf (save (processor));
    int index = 0;

    for (const auto* child : xml->getChildIterator())
        EXPECT_EQ (child->getStringAttribute ("id"),
                   dynamic_cast<juce::RangedAudioParameter&> (*processor.getParameters()[index++]).paramID);

    // The loop ends with the last saved entry, so a save lacking entries at the end would get
    // through it; the final count catches that.
    EXPECT_EQ (index, 37);
}

TEST (StateLinked, LinkedInstancesSaveTheControllersSoundWithTheirOwnPlacementAndPair)
{
    constexpr int pairC = 2;
    std::vector<Setting> sound;

    // Drops the two parameters that say where an instance sits, leaving 37 - 2 = 35 that make up
    // the sound.
    for (const auto& s : changed)
        if (juce::String (s.id) != "stage" && juce::String (s.id) != "group")
            sound.push_back (s);

    ASSERT_EQ (sound.size(), 35u);
    const auto controller = makeController (pairC, sound);
    const auto controllerValues = valuesOf (*controller);

    // One placement and whose sound its save should carry. Stages 2 and 3 take the controller's
    // sound; stages 0 and 1 keep their own, although they are on the same pair.
    struct Case
    {
        float stage;
        bool savesControllersSound;
    };

    for (const auto& c : { Case { 0.0f, false }, Case { 1.0f, false }, Case { 2.0f, true }, Case { 3.0f, true } })
    {
        SCOPED_TRACE (c.stage);
        SuiteProcessor instance;
        // These two values differ from the controller's 12.3 and 1, so the save shows whose sound
        // it holds. prepareToPlay is not called on this instance, so the controller's sound has to
        // be found without any audio having run.
        set (instance, "feel", 66.6f);
        set (instance, "liftDestination", 0.0f);
        set (instance, "stage", c.stage);
        set (instance, "group", static_cast<float> (pairC));
        const auto own = valuesOf (instance);

        // The controller's values include its own stage, 1, so stage and pair are put back
        // afterwards. For stage 2 the expected save is therefore the controller's sound with stage
        // 2 and group 2.
        auto expected = c.savesControllersSound ? controllerValues : own;
        expected["stage"] = c.stage;
        expected["group"] = static_cast<float> (pairC);

        expectValues (savedValues (save (instance)), expected);
        expectValues (valuesOf (instance), own); // saving never touches the live parameters
    }
}

TEST (StateLinked, LinkedInstanceWithoutAControllerSavesItsOwnValues)
{
    // The list passed in has its own "stage" and "group", but makeController overrides both, so
    // this is still a controller on pair C.
    const auto controllerOnC = makeController (2, changed);

    for (const float stage : { 2.0f, 3.0f })
    {
        SuiteProcessor instance;
        set (instance, "feel", 66.6f);
        set (instance, "stage", stage);
        set (instance, "group", 3.0f); // pair D: nobody controls it
        expectValues (savedValues (save (instance)), valuesOf (instance));
    }

    // The controller gone, pair C is empty too.
    SuiteProcessor orphan;
    // Joins pair C while its controller is still running. The controller object also outlives the
    // check, so it is releaseResources, not destruction, that has to take it off the pair.
    set (orphan, "stage", 2.0f);
    set (orphan, "group", 2.0f);
    controllerOnC->releaseResources();
    expectValues (savedValues (save (orphan)), valuesOf (orphan));
}

// Lift entries are the exception to the rule that a missing parameter keeps its value: each one
// absent from the state returns to its default, whether the whole group is gone or just one.
TEST (StateLift, StatesWithoutLiftEntriesRestoreLiftDefaultsWhateverWasSetBefore)
{
    // The three lists differ so that a result reveals its source: a "liftBoost" of 9 was left from
    // before, 6 came from the state and 3 is the default. For the two switches, before and saved
    // are both 1, so only a return to the default 0 stands out.
    const std::vector<Setting> liftBefore { { "liftOn", 1.0f }, { "liftBoost", 9.0f }, { "liftBody", 50.0f }, { "liftCharacter", 60.0f }, { "liftDestination", 1.0f } };
    const std::vector<Setting> liftSaved { { "liftOn", 1.0f }, { "liftBoost", 6.0f }, { "liftBody", 20.0f }, { "liftCharacter", 30.0f }, { "liftDestination", 1.0f } };
    const Values liftDefault { { "liftOn", 0.0f }, { "liftBoost", 3.0f }, { "liftBody", 0.0f }, { "liftCharacter", 0.0f }, { "liftDestination", 0.0f } };

    // Covers the whole group missing as well as single entries and pairs, so the defaults have to
    // be applied entry by entry and not only when no Lift entry is found.
    const std::vector<std::vector<juce::String>> missingCases {
        { "liftOn", "liftBoost", "liftBody", "liftCharacter", "liftDestination" },
        { "liftOn" },
        { "liftBoost", "liftDestination" },
        { "liftBody", "liftCharacter" },
        { "liftOn", "liftBoost", "liftBody", "liftCharacter" },
        { "liftDestination" },
    };

    SuiteProcessor source;
    setAll (source, changed);
    setAll (source, liftSaved);
    set (source, "feel", 21.0f);

    for (const auto& missing : missingCases)
    {
        SCOPED_TRACE (missing.front() + " .. " + missing.back());
        SuiteProcessor target;
        setAll (target, liftBefore);

        restore (target, editedSave (source, {}, missing));

        // Begins with the source and puts defaults over the gaps. With "liftBoost" and
        // "liftDestination" missing, the target should have 3 and 0 there, but 1, 20 and 30 for
        // the other three Lift values.
        auto expected = valuesOf (source);

        for (const auto& id : missing)
            expected[id] = liftDefault.at (id);

        expectValues (valuesOf (target), expected);
    }
}

// The counterpart of the Lift test: other missing parameters keep what the instance had, and the
// next save must write those kept values out in full.
TEST (StatePartial, AMissingParameterKeepsItsCurrentValueAlsoInTheNextSave)
{
    SuiteProcessor source;
    set (source, "sustain", 10.0f);

    SuiteProcessor target;
    setAll (target, changed);
    const auto before = valuesOf (target);
    save (target); // the tree is now up to date: nothing left to flush on the next save

    restore (target, editedSave (source, {}, { "feel", "stage", "group", "power", "focus", "character", "spaceOn" }));

    // The result is a mixture: the source's values, such as "sustain" at 10, with the seven
    // removed ids still at what the target had, such as "feel" at 12.3.
    auto expected = valuesOf (source);

    for (const auto* id : { "feel", "stage", "group", "power", "focus", "character", "spaceOn" })
        expected[id] = before.at (id);

    expectValues (valuesOf (target), expected);

    const auto next = savedValues (save (target));
    EXPECT_EQ (next.size(), 37u);
    expectValues (next, expected);

    // A fresh instance given that save ends up with the same sound.
    SuiteProcessor fresh;
    restore (fresh, save (target));
    expectValues (valuesOf (fresh), expected);
}

TEST (StateRejected, BlocksThatAreNotOurStateChangeNothing)
{
    // Its "feel" of 5 differs from the target's 12.3, so any part of a rejected block that got
    // applied would show.
    SuiteProcessor reference;
    set (reference, "feel", 5.0f);
    set (reference, "stage", 3.0f);
    const auto valid = save (reference);
    const auto validText = xmlOf (valid)->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    std::vector<std::pair<const char*, juce::MemoryBlock>> cases;
    cases.push_back ({ "empty", {} });
    // The header is intact but promises more text than the block contains, so the stated length
    // cannot be taken at its word.
    cases.push_back ({ "header only", juce::MemoryBlock (valid.getData(), 8) });
    cases.push_back ({ "header and one character", juce::MemoryBlock (valid.getData(), 9) });
    cases.push_back ({ "another plug-in's root", blockOf (validText.replace ("TormelSuiteState", "OtherPluginState")) });
    cases.push_back ({ "unparsable text", blockOf ("<TormelSuiteState><PARAM id=\"feel\" value=\"5\"") });
    cases.push_back ({ "not xml at all", blockOf ("feel=5 stage=3") });
    // The size is passed explicitly because the fourth byte is zero and would end the literal if
    // it were read as a string.
    cases.push_back ({ "random bytes", juce::MemoryBlock ("\x01\x7f\xff\x00\x12\x34\x56\x78\x9a\xbc\xde\xf0", 12) });

    auto wrongMagic = valid;
    static_cast<juce::uint8*> (wrongMagic.getData())[0] = 0x57;
    cases.push_back ({ "wrong magic number", wrongMagic });

    auto zeroLength = valid;
    for (size_t i = 4; i < 8; ++i)
        static_cast<juce::uint8*> (zeroLength.getData())[i] = 0;
    cases.push_back ({ "length zero", zeroLength });

    // One target serves all the cases, so each block is offered to an instance that should still
    // hold exactly the values it began with.
    SuiteProcessor target;
    setAll (target, changed);
    const auto before = valuesOf (target);

    for (const auto& [name, block] : cases)
    {
        SCOPED_TRACE (name);
        restore (target, block);
        expectValues (valuesOf (target), before);
    }

    // Data and size can each be unusable on its own: a null pointer with a positive size, then
    // real data with a size of zero and a negative one.
    target.setStateInformation (nullptr, 100);
    target.setStateInformation (valid.getData(), 0);
    target.setStateInformation (valid.getData(), -5);
    expectValues (valuesOf (target), before);

    // Cut anywhere before the end of its text, the block is damaged: nothing is applied, even when
    // only the closing tag's last characters are missing.
    const auto length = static_cast<int> (valid.getSize()) - 9;

    // The last cut tried is 7 + length, which loses only the final ">" of the closing tag.
    // Checking one value per cut is enough to stop at the first leak; the full comparison follows
    // the loop.
    for (int cut = 0; cut < 8 + length; ++cut)
    {
        target.setStateInformation (valid.getData(), cut);
        ASSERT_NEAR (valueOf (target, "feel"), 12.3f, tolerance) << "cut at " << cut;
    }

    expectValues (valuesOf (target), before);

    // Only the closing zero byte missing: the whole text is there, and it is read.
    target.setStateInformation (valid.getData(), 8 + length);
    EXPECT_NEAR (valueOf (target, "feel"), 5.0f, tolerance);
}

TEST (StateRejected, TextThatIsNotCleanUtf8OrDeclaresADocumentTypeIsNotRead)
{
    // A state whose only oddity is a note element; its text is well-formed UTF-8 or not.
    const auto stateWith = [] (const std::string& note)
    {
        // The "feel" entry comes before the note, so a reader that applied entries as it met them
        // would already have set 5 by the time it reached the bad bytes.
        const auto text = "<TormelSuiteState><PARAM id=\"feel\" value=\"5\"/><Note text=\"" + note + "\"/></TormelSuiteState>";
        return blockOfBytes (text.data(), text.size());
    };

    struct Case
    {
        // A std::string and not a C string, so that the case with an embedded zero byte keeps all
        // three of its bytes.
        std::string note;
        bool read;
    };

    const Case cases[] = {
        { "plain", true },
        { "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb8", true }, // e acute, euro sign, guitar
        { "\xf4\x03\x03\x03", false },                      // a lead byte without its continuation bytes
        { "\xc3", false },                                  // a lead byte alone
        { "\xc0\xaf", false },                              // overlong
        { "\xed\xa0\x80", false },                          // surrogate
        { "\xf4\x90\x80\x80", false },                      // beyond U+10FFFF
        { "\xff", false },
        { std::string ("a\0b", 3), false }, // a zero byte inside the text
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.note.data(), static_cast<int> (c.note.size())));
        SuiteProcessor processor;
        set (processor, "feel", 12.3f);
        restore (processor, stateWith (c.note));
        EXPECT_NEAR (valueOf (processor, "feel"), c.read ? 5.0f : 12.3f, tolerance);
    }

    // A document type declaration is never in our blocks either.
    SuiteProcessor processor;
    set (processor, "feel", 12.3f);
    // The entity stands for 5, so a reader that accepted the declaration and expanded it would set
    // "feel" to 5; the value staying at 12.3 shows the whole text was refused.
    restore (processor, blockOf ("<!DOCTYPE s [<!ENTITY v \"5\">]><TormelSuiteState><PARAM id=\"feel\" value=\"&v;\"/></TormelSuiteState>"));
    EXPECT_NEAR (valueOf (processor, "feel"), 12.3f, tolerance);
}

namespace
{
    std::string repeated (const std::string& text, int times)
    {
        std::string out;
        // Reserving up front avoids repeated reallocation; the largest case appends 100,000 copies
        // of four characters.
        out.reserve (text.size() * static_cast<size_t> (times));

        for (int i = 0; i < times; ++i)
            out += text;

        return out;
    }
} // namespace

// A damaged or hostile state nested thousands deep would take the XML reader (which recurses once
// per level) off the end of the stack. It is turned away before anything parses it; nesting that
// sits in comments, CDATA or attribute values is no nesting, and our own depth is read as ever.
TEST (StateRejected, StatesNestedDeeperThanOursAreNotReadEvenOnASmallStack)
{
    const std::string feel5 = "<PARAM id=\"feel\" value=\"5\"/>";
    // Puts a valid "feel" entry ahead of the tested content, so a value of 5 afterwards means the
    // state was read and 12.3 means it was turned away as a whole.
    const auto wrapped = [&] (const std::string& inside) { return "<TormelSuiteState>" + feel5 + inside + "</TormelSuiteState>"; };
    // Opens all the elements before closing any: a depth of 3 gives three opening tags followed by
    // three closing ones.
    const auto nested = [] (int depth) { return repeated ("<a>", depth) + repeated ("</a>", depth); };

    struct Case
    {
        const char* name;
        std::string text;
        bool read;
    };

    // The root counts as a level, so seven nested elements make eight in total, the deepest
    // accepted, and eight make nine. The 100,000 siblings show that the limit is on depth and not
    // on the number of tags.
    const Case cases[] = {
        { "our own depth", wrapped (""), true },
        { "as deep as a state may go", wrapped (nested (7)), true },
        { "one level too many", wrapped (nested (8)), false },
        { "4,000 levels (12 KB)", wrapped (nested (4000)), false },
        { "30,000 levels, never closed", wrapped (repeated ("<a>", 30000)), false },
        { "100,000 self-closing siblings", wrapped (repeated ("<a/>", 100000)), true },
        { "tags inside a comment", wrapped ("<!--" + repeated ("<a>", 5000) + "-->"), true },
        { "tags inside CDATA", wrapped ("<b><![CDATA[" + repeated ("<a>", 5000) + "]]></b>"), true },
        { "tags inside an attribute", wrapped ("<b note='" + repeated ("<a>", 5000) + "'/>"), true },
        { "an unclosed comment", wrapped ("<!-- " + nested (3)), false },
        { "an unclosed tag", "<TormelSuiteState>" + feel5 + "<a note=\"x>", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SuiteProcessor processor;
        set (processor, "feel", 12.3f);
        const auto block = blockOfBytes (c.text.data(), c.text.size());
        // Only the restore runs on the small stack; the text and block are built beforehand. The
        // lambda captures by reference and the value is read straight after, so the restore must
        // have finished when this call returns.
        onSmallStack ([&] { restore (processor, block); });
        EXPECT_NEAR (valueOf (processor, "feel"), c.read ? 5.0f : 12.3f, tolerance);
    }
}

TEST (StateRejected, RootTagCaseIsIgnoredButTheNextSaveUsesOurSpelling)
{
    SuiteProcessor source;
    set (source, "feel", 5.0f);
    const auto text = xmlOf (save (source))->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());

    SuiteProcessor target;
    // Replaces the name in both the opening and closing tags, so the text stays well formed and
    // only the case of the root differs.
    restore (target, blockOf (text.replace ("TormelSuiteState", "tormelsuitestate")));
    EXPECT_NEAR (valueOf (target, "feel"), 5.0f, tolerance);
    EXPECT_EQ (xmlOf (save (target))->getTagName(), "TormelSuiteState");
}

TEST (StateRejected, UnusableEntriesLeaveTheirParameterAsItWas)
{
    // Each row replaces the saved entry of one parameter (or adds an entry naming none of ours); the
    // rest of the state, including "sustain" = 10, still applies.
    struct Case
    {
        const char* id;    // the parameter whose entry is replaced, or nullptr
        const char* entry; // the XML put in its place
    };

    // The rows fall into values that are not finite, not wholly a number or outside the
    // parameter's range, and entries whose tag or id does not match. Unlike the root tag, PARAM
    // and the ids are case-sensitive: "param" and "Feel" are both ignored.
    const Case cases[] = {
        { "feel", "<PARAM id=\"feel\" value=\"nan\"/>" },
        { "feel", "<PARAM id=\"feel\" value=\"NaN\"/>" },
        { "feel", "<PARAM id=\"feel\" value=\"inf\"/>" },
        { "feel", "<PARAM id=\"feel\" value=\"-inf\"/>" },
        { "feel", "<PARAM id=\"feel\" value=\"abc\"/>" },
        { "feel", "<PARAM id=\"feel\" value=\"1e30\"/>" },
        { "feel", "<PARAM id=\"feel\" value=\"1e999\"/>" },
        { "feel", "<PARAM id=\"feel\" value=\"-5\"/>" },
        { "feel", "<PARAM id=\"feel\" value=\"100.5\"/>" },
        { "feel", "<PARAM id=\"feel\" value=\"\"/>" },
        { "feel", "<PARAM id=\"feel\" value=\"e\"/>" },
        { "feel", "<PARAM id=\"feel\" value=\"-\"/>" },
        { "feel", "<PARAM id=\"feel\" value=\".\"/>" },
        { "feel", "<PARAM id=\"feel\" value=\"5-3\"/>" },
        { "feel", "<PARAM id=\"feel\" value=\"0x20\"/>" },
        { "feel", "<PARAM id=\"feel\" value=\"50,5\"/>" },
        { "feel", "<PARAM id=\"feel\" value=\"50abc\"/>" },
        { "feel", "<PARAM id=\"feel\" value=\"base64:AAAA\"/>" },
        { "feel", "<PARAM id=\"feel\"/>" },
        { "feel", "<param id=\"feel\" value=\"50\"/>" },
        { "feel", "<Other id=\"feel\" value=\"50\"/>" },
        { "feel", "<PARAM id=\"Feel\" value=\"50\"/>" },
        { "feel", "<PARAM value=\"50\"/>" },
        { "stage", "<PARAM id=\"stage\" value=\"7\"/>" },
        { "group", "<PARAM id=\"group\" value=\"-1\"/>" },
        { "power", "<PARAM id=\"power\" value=\"2\"/>" },
        { "liftBoost", "<PARAM id=\"liftBoost\" value=\"12.5\"/>" },
        { "liftDestination", "<PARAM id=\"liftDestination\" value=\"abc\"/>" },
        { "output", "<PARAM id=\"output\" value=\"-19\"/>" },
        { "warmth", "<PARAM id=\"warmth\" value=\"1e5\"/>" },
        { nullptr, "<PARAM id=\"volume\" value=\"3\"/>" },
        { nullptr, "<PARAM id=\"\" value=\"3\"/>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.entry);
        SuiteProcessor processor;
        setAll (processor, changed);
        const auto before = valuesOf (processor);

        // Stays empty for the rows without an id, so their stray entry is added to an otherwise
        // complete state.
        std::vector<juce::String> remove;

        if (c.id != nullptr)
            remove.push_back (c.id);

        // The instance's own save is edited and given back to it, so untouched entries restore the
        // values already there. Only "sustain" should move, plus a Lift parameter whose entry is
        // unusable.
        restore (processor, editedSave (processor, { { "sustain", "10" } }, remove, c.entry));

        // An unusable entry counts as missing: a Lift entry then comes back at its default, as in a
        // state saved before Lift existed.
        auto expected = before;
        expected["sustain"] = 10.0f;

        if (c.id != nullptr && juce::String (c.id) == "liftBoost")
            expected["liftBoost"] = 3.0f;

        if (c.id != nullptr && juce::String (c.id) == "liftDestination")
            expected["liftDestination"] = 0.0f;
        expectValues (valuesOf (processor), expected);

        // And the junk is gone from the next save.
        expectValues (savedValues (save (processor)), expected);
    }
}

TEST (StateRejected, OddButValidNumbersAndDuplicatesAreReadAsNumbers)
{
    struct Case
    {
        const char* entry;
        const char* id;
        float expected;
    };

    // Where an id appears twice, the last usable entry wins: 10 then 20 gives 20, but 10 then
    // "junk" stays at 10. The range check leaves a sliver of room, so 100.00001 is read as 100
    // while 100.5 is refused in the test above.
    const Case cases[] = {
        { "<PARAM id=\"feel\" value=\"1e1\"/>", "feel", 10.0f },
        { "<PARAM id=\"feel\" value=\"+25.\"/>", "feel", 25.0f },
        { "<PARAM id=\"feel\" value=\" 30 \"/>", "feel", 30.0f },
        { "<PARAM id=\"feel\" value=\"100.00001\"/>", "feel", 100.0f }, // the last digit of a printed float
        { "<PARAM id=\"feel\" value=\"40.04\"/>", "feel", 40.0f },      // snapped to the 0.1 grid
        { "<PARAM id=\"stage\" value=\"2.4\"/>", "stage", 2.0f },       // a choice index rounds
        { "<PARAM id=\"focus\" value=\"1600.6\"/>", "focus", 1601.0f }, // whole hertz
        { "<PARAM id=\"feel\" value=\"10\"/><PARAM id=\"feel\" value=\"20\"/>", "feel", 20.0f },
        { "<PARAM id=\"feel\" value=\"10\"/><PARAM id=\"feel\" value=\"junk\"/>", "feel", 10.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.entry);
        SuiteProcessor processor;
        setAll (processor, changed);
        auto expected = valuesOf (processor);
        expected[c.id] = c.expected;

        // The saved entry is removed first, so the value can only come from the appended text and,
        // for the duplicate rows, from those two entries alone.
        restore (processor, editedSave (processor, {}, { c.id }, c.entry));
        expectValues (valuesOf (processor), expected);
        expectValues (savedValues (save (processor)), expected);
    }
}

TEST (StateRejected, JunkAroundOurEntriesNeverReachesTheNextSave)
{
    // Both "tape" entries sit below the root's direct children, one inside a PARAM and one inside
    // a Preset, so neither may be applied. The extra attribute on the "feel" entry does not stop
    // its 15 from being read.
    const auto text = juce::String ("<TormelSuiteState version=\"9\" extra=\"x\">"
                                    "  text between elements "
                                    "<PARAM id=\"feel\" value=\"15\" colour=\"red\"><nested id=\"tape\" value=\"1\"/></PARAM>"
                                    "<Preset name=\"mine\"><PARAM id=\"tape\" value=\"2\"/></Preset>"
                                    "<!-- a comment -->"
                                    "</TormelSuiteState>");

    SuiteProcessor processor;
    setAll (processor, changed);
    auto expected = valuesOf (processor);
    expected["feel"] = 15.0f;

    // The text has no Lift entries, so these go to their defaults: zero for four of them, with
    // "liftBoost" corrected to 3 below. The other parameters it leaves out keep their changed
    // values.
    for (const auto* id : { "liftOn", "liftBoost", "liftBody", "liftCharacter", "liftDestination" })
        expected[id] = 0.0f;

    expected["liftBoost"] = 3.0f;

    restore (processor, blockOf (text));
    expectValues (valuesOf (processor), expected);

    const auto next = save (processor);
    expectValues (savedValues (next), expected); // exactly 37 clean entries, no root attributes
}
