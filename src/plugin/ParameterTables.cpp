// Compile-time checks that the tables agree with each other and with the link snapshot's indices:
// a misordered or renamed entry stops the build here instead of linking the wrong value.

#include "ParameterTables.h"

namespace
{
    // Walks the three id tables and requires each entry to sit at the snapshot index its position
    // implies. A repeated id fails too, since one lookup result cannot equal two different rows.
    constexpr bool sharedOrderFollowsTheTables()
    {
        for (int row = 0; row < numContinuousParameters; ++row)
            if (sharedIndexOf (continuousParameters[static_cast<std::size_t> (row)].id) != row)
                return false;

        // The toggles follow the continuous controls without a gap, so adding a continuous row
        // moves all of them up by one and the snapshotIndex constants must move as well.
        for (int i = 0; i < numModuleToggles; ++i)
            if (sharedIndexOf (moduleToggleIds[static_cast<std::size_t> (i)]) != numContinuousParameters + i)
                return false;

        // Lift entries count from liftOn because power sits between them and the toggles: liftOn
        // is 29, so the entry at position 3 must be found at 32.
        for (int i = 0; i < numLiftParameters; ++i)
            if (sharedIndexOf (liftParameterIds[static_cast<std::size_t> (i)]) != suite::snapshotIndex::liftOn + i)
                return false;

        return true;
    }

    constexpr bool stepsDivideTheirRanges()
    {
        for (const auto& spec : continuousParameters)
        {
            const auto steps = (spec.maximum - spec.minimum) / spec.step;

            // A default may equal either end of its range but not lie outside it.
            if (! (spec.step > 0.0f) || steps - static_cast<float> (static_cast<int> (steps + 0.5f)) > 1.0e-3f
                || spec.defaultValue < spec.minimum || spec.defaultValue > spec.maximum)
                return false;
        }

        return true;
    }
} // namespace

// Both functions run in the compiler only. A count larger than its table also stops the build,
// because constant evaluation may not read past the end of an array.
static_assert (sharedOrderFollowsTheTables());
static_assert (stepsDivideTheirRanges());

// Every named snapshot index points at the parameter of its name.
namespace ix = suite::snapshotIndex;
// The loops above use only liftOn from the named constants, so they would not notice two others
// being swapped. If attack and release traded 7 and 8, the tables would still pass and these lines
// would fail.
static_assert (ix::feel == sharedIndexOf ("feel"));
static_assert (ix::sustain == sharedIndexOf ("sustain"));
static_assert (ix::tape == sharedIndexOf ("tape"));
static_assert (ix::width == sharedIndexOf ("width"));
static_assert (ix::fit == sharedIndexOf ("fit"));
static_assert (ix::space == sharedIndexOf ("space"));
static_assert (ix::output == sharedIndexOf ("output"));
static_assert (ix::attack == sharedIndexOf ("attack"));
static_assert (ix::release == sharedIndexOf ("release"));
static_assert (ix::sustainBlend == sharedIndexOf ("sustainBlend"));
static_assert (ix::detector == sharedIndexOf ("detector"));
static_assert (ix::lag == sharedIndexOf ("lag"));
static_assert (ix::drift == sharedIndexOf ("drift"));
static_assert (ix::doubleBlend == sharedIndexOf ("doubleBlend"));
static_assert (ix::tapeOutput == sharedIndexOf ("tapeOutput"));
static_assert (ix::focus == sharedIndexOf ("focus"));
static_assert (ix::fitWarmth == sharedIndexOf ("fitWarmth"));
static_assert (ix::bite == sharedIndexOf ("bite"));
static_assert (ix::bloom == sharedIndexOf ("bloom"));
static_assert (ix::predelay == sharedIndexOf ("predelay"));
static_assert (ix::decay == sharedIndexOf ("decay"));
static_assert (ix::warmth == sharedIndexOf ("warmth"));
static_assert (ix::lowcut == sharedIndexOf ("lowcut"));
static_assert (ix::sustainOn == sharedIndexOf ("sustainOn"));
static_assert (ix::tapeOn == sharedIndexOf ("tapeOn"));
static_assert (ix::widthOn == sharedIndexOf ("widthOn"));
static_assert (ix::fitOn == sharedIndexOf ("fitOn"));
static_assert (ix::spaceOn == sharedIndexOf ("spaceOn"));
// The power switch is in none of the tables walked above, so this line alone ties its index to its
// id; the same goes for character and liftDestination below.
static_assert (ix::power == sharedIndexOf ("power"));
static_assert (ix::liftOn == sharedIndexOf ("liftOn"));
static_assert (ix::liftBoost == sharedIndexOf ("liftBoost"));
static_assert (ix::liftBody == sharedIndexOf ("liftBody"));
static_assert (ix::liftCharacter == sharedIndexOf ("liftCharacter"));
static_assert (ix::character == sharedIndexOf ("character"));
static_assert (ix::liftDestination == sharedIndexOf ("liftDestination"));

// The 37 host parameters: the shared ones, placement and pair.
static_assert (suite::numSharedValues + 2 == numParameters);
