// What each shape asks of every command: its word and its value count, as a function of the
// commands made so far and the values present (the random shape draws them too). The values
// themselves are chosen elsewhere (shapes/valueOrders.h), so that one plan serves several orders
// of values. Header-only because a genuine testlib.h may be included by one translation unit only.
#ifndef SHAPE_PLANS_H
#define SHAPE_PLANS_H

#include <algorithm>
#include <cstring>

#include "stream/streamFormat.h"
#include "testlib.h"

namespace shapes {

using stream::maxValuesPerChange;

enum class Shape { fillDrain, fullChurn, maxReport, ascending, descending, extremes, minimal, random, none };

struct ShapeName {
    const char* name;
    Shape shape;
};

inline constexpr ShapeName shapeNames[] = {
    {"fill-drain", Shape::fillDrain}, {"full-churn", Shape::fullChurn},  {"max-report", Shape::maxReport},
    {"ascending", Shape::ascending},  {"descending", Shape::descending}, {"extremes", Shape::extremes},
    {"minimal", Shape::minimal},      {"random", Shape::random},
};

inline Shape shapeNamed(const char* name) {
    for (const ShapeName& entry : shapeNames)
        if (std::strcmp(entry.name, name) == 0) return entry.shape;
    return Shape::none;
}

// One "in" or "out" command of the plan.
struct Step {
    bool adds;
    long long k;
};

// Where a plan stands: the commands made (of the C - 1 before the report), the values present,
// and whether fill-drain is on its way down.
struct PlanState {
    long long made = 0;
    long long present = 0;
    bool draining = false;
};

struct Plan {
    Shape shape;
    long long commands;   // C, the report included
    long long poolBound;  // B
    // max-report: the commands that fill the set before it churns at B. One more than the
    // fastest fill when the churn's pairs would otherwise leave the set one command short of B.
    long long fillCommands;
};

inline long long fastestFill(long long poolBound) { return (poolBound + maxValuesPerChange - 1) / maxValuesPerChange; }

inline Plan makePlan(Shape shape, long long commands, long long poolBound) {
    long long changes = commands - 1, fill = fastestFill(poolBound);
    if (changes < fill)
        fill = changes;
    else if ((changes - fill) % 2 != 0 && poolBound >= fill + 1)
        fill++;
    return {shape, commands, poolBound, fill};
}

inline Step adding(long long k) { return {true, k}; }
inline Step removing(long long k) { return {false, k}; }

// Towards B as fast as k allows, then out and back in by the most k allows: the set stays
// within one command of B.
inline Step churnAtBound(const Plan& plan, const PlanState& state) {
    if (state.present == plan.poolBound) return removing(std::min<long long>(maxValuesPerChange, state.present));
    return adding(std::min<long long>(maxValuesPerChange, plan.poolBound - state.present));
}

// random: the set below B by more than this fills first; within it, the walk goes at even odds.
inline constexpr long long randomBand = 2 * maxValuesPerChange;

// The generator's walk held near B: within randomBand of B, "in" or "out" by the generator's kind
// draw (1..6, the first half "in"; a full set forces "out"), each of a count drawn as the
// generator draws it; further below, "in" only. After the fill the set stays within
// randomBand + maxValuesPerChange of B.
inline Step randomStep(const Plan& plan, const PlanState& state) {
    constexpr int kinds = 6, lastInKind = 3;
    long long room = plan.poolBound - state.present;
    bool adds = room > randomBand || state.present == 0 || (room > 0 && rnd.next(1, kinds) <= lastInKind);
    long long most = std::min<long long>(maxValuesPerChange, adds ? room : state.present);
    long long k = rnd.next(1, static_cast<int>(most));
    return adds ? adding(k) : removing(k);
}

// The next command of the plan; advances the state past it. Only called for the first C - 1
// commands, and only for plans that can give C commands (B > 0 when C > 1).
inline Step nextStep(const Plan& plan, PlanState& state) {
    Step step{};
    switch (plan.shape) {
        case Shape::fillDrain:
            if (state.present == plan.poolBound) state.draining = true;
            if (state.present == 0) state.draining = false;
            step = state.draining ? removing(std::min<long long>(maxValuesPerChange, state.present))
                                  : adding(std::min<long long>(maxValuesPerChange, plan.poolBound - state.present));
            break;
        case Shape::maxReport:
            // Each fill command leaves at least one value for every fill command after it.
            if (state.made < plan.fillCommands)
                step = adding(std::min<long long>(
                    maxValuesPerChange, plan.poolBound - state.present - (plan.fillCommands - state.made - 1)));
            else
                step = churnAtBound(plan, state);
            break;
        case Shape::minimal: step = state.present == 0 ? adding(1) : removing(1); break;
        case Shape::random: step = randomStep(plan, state); break;
        default: step = churnAtBound(plan, state);
    }
    state.made++;
    state.present += step.adds ? step.k : -step.k;
    return step;
}

// The closing report's value count: max-report takes the whole set, random a drawn part of it (as
// the generator's report), every other shape leaves the set to the answer.
inline long long reportCount(const Plan& plan, const PlanState& state) {
    if (plan.shape == Shape::random) return rnd.next(0, static_cast<int>(state.present));
    return plan.shape == Shape::maxReport ? state.present : 0;
}

// Whether the plan draws its commands' counts, so that what it issues is known only as a bound.
inline bool countsDrawn(const Plan& plan) { return plan.shape == Shape::random; }

// How many values the plan's "in" commands issue in all: C - 1 steps, no value drawn. For a plan
// that draws its counts, the most it may issue: 100 for each of its C - 1 commands.
inline long long valuesIssued(const Plan& plan) {
    if (countsDrawn(plan)) return (plan.commands - 1) * maxValuesPerChange;
    PlanState state;
    long long issued = 0;
    while (state.made < plan.commands - 1) {
        Step step = nextStep(plan, state);
        if (step.adds) issued += step.k;
    }
    return issued;
}

}  // namespace shapes

#endif
