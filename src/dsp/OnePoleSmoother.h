#pragma once

#include "DspMath.h"

#include <cmath>

namespace dsp
{
    /*  The one-pole parameter smoother every effect stage uses for its settings:
        current += (target - current) x coefficient, once per sample, worked out in double precision
        and stored as T (float where a stage keeps its settings in single precision).

        Landing: the value lands exactly on its target once it comes closer than the snap distance,
        or at the first step that would no longer change the stored value. A glide in T's precision
        otherwise stalls a few steps short of its target (the last steps round away to nothing), and
        a stage would then never count as settled. Up to that point the glide's values are those of
        the plain one-pole, bit for bit.

        Time bound: the distance shrinks by at least (1 - 0.75 c) per step until it is below the snap
        distance or the stall point, and then by at least one step of T until it lands, so a change of
        size D with snap distance s > 0 lands within (ln (D / s) / 0.75 + 2) / c steps, that is, within
        1.33 ln (D / s) + 2 time constants. Without a snap distance it still lands, at the stall point.

        step() tells whether the value moved: a value on its target stays put bit for bit, so a stage
        whose smoothers all stay put may skip the work that follows from them. Plain value type;
        never allocates. */
    template <typename T>
    class OnePoleSmoother
    {
    public:
        explicit OnePoleSmoother (T initial = T {}) noexcept
            : current (initial)
            , target (initial)
        {
        }

        void setCoefficient (double newCoefficient) noexcept
        {
            coefficient = newCoefficient;
        }

        void setSnapDistance (double distance) noexcept
        {
            snapDistance = distance;
        }

        // The same one-pole written as a weighted sum, target x (1 - pole) + current x pole, with the
        // snap distance measured in T's own precision: the form the Sustain compressor's settings
        // follow. It differs from the default form only in rounding.
        void useWeightedSum (double pole) noexcept
        {
            weightedSum = true;
            coefficient = 1.0 - pole;
            currentWeight = pole;
        }

        void setTarget (T newTarget) noexcept
        {
            target = newTarget;
        }

        void jumpToTarget() noexcept
        {
            current = target;
        }

        T getCurrent() const noexcept { return current; }

        T getTarget() const noexcept { return target; }

        bool isSettled() const noexcept { return exactlyEqual (current, target); }

        bool step() noexcept
        {
            const auto next = nextValue();

            if (exactlyEqual (next, current))
                return false;

            current = next;
            return true;
        }

        // Whether the next step would move the value, and the value it would give.
        bool wouldMove() const noexcept { return ! exactlyEqual (nextValue(), current); }
        T getNext() const noexcept { return nextValue(); }

    private:
        T nextValue() const noexcept
        {
            if (isSettled())
                return current;

            const auto now = static_cast<double> (current);

            if (weightedSum)
            {
                const auto next = static_cast<T> (static_cast<double> (target) * coefficient + now * currentWeight);
                return std::abs (next - target) < static_cast<T> (snapDistance) || exactlyEqual (next, current) ? target : next;
            }

            const auto next = static_cast<T> ((static_cast<double> (target) - now) * coefficient + now);
            const auto close = std::abs (static_cast<double> (next) - static_cast<double> (target)) < snapDistance;
            return close || exactlyEqual (next, current) ? target : next;
        }

        T current {};
        T target {};
        double coefficient = 1.0;
        double currentWeight = 0.0; // the pole, in the weighted-sum form
        double snapDistance = 0.0;
        bool weightedSum = false;
    };
} // namespace dsp
