#pragma once

#include "DspMath.h"

#include <cmath>

namespace dsp
{
    /*  The one-pole parameter smoother every effect stage uses for its settings:
        current += (target - current) x coefficient, once per sample, worked out in double precision
        and stored as T (float where a stage keeps its settings in single precision).

        With a snap distance the value lands exactly on its target once it comes closer than that,
        so a settled stage can take its exact shortcuts; without one it glides until a step no longer
        changes it. step() tells whether the value moved: a value on its target, or one that a step
        would leave where it is, stays put bit for bit, so a stage whose smoothers all stay put may
        skip the work that follows from them. Plain value type; never allocates. */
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

        // Whether the next step would move the value.
        bool wouldMove() const noexcept { return ! exactlyEqual (nextValue(), current); }

    private:
        T nextValue() const noexcept
        {
            if (isSettled())
                return current;

            const auto now = static_cast<double> (current);

            if (weightedSum)
            {
                const auto next = static_cast<T> (static_cast<double> (target) * coefficient + now * currentWeight);
                return std::abs (next - target) < static_cast<T> (snapDistance) ? target : next;
            }

            const auto next = static_cast<T> ((static_cast<double> (target) - now) * coefficient + now);
            return std::abs (static_cast<double> (next) - static_cast<double> (target)) < snapDistance ? target : next;
        }

        T current {};
        T target {};
        double coefficient = 1.0;
        double currentWeight = 0.0; // the pole, in the weighted-sum form
        double snapDistance = 0.0;
        bool weightedSum = false;
    };
} // namespace dsp
