// The rules of a card request's evidence, as the table of decide_attempt's cases: what each fact
// the pass gathers decides, and what it never does.
#include <gtest/gtest.h>

#include "mollie/decision.hpp"

namespace pos::mollie {
namespace {

constexpr std::int64_t kMinute = 60;

// A request sent 10 minutes ago whose cart waits at the register for it, its body kept, its
// age trusted, nothing of it on its way any more, and no list read yet.
AttemptFacts waiting() {
    AttemptFacts f;
    f.request_kept = true;
    f.age = 10 * kMinute;
    f.settled = true;
    f.cart_open = true;
    f.cart_waits_at_register = true;
    return f;
}

// Found late (closed as not made, then listed) into a cart that takes it.
AttemptFacts found_late() {
    AttemptFacts f = waiting();
    f.late = true;
    f.age = 70 * kMinute;
    f.list = ListSays::Entry;
    f.money_moves = true;
    f.cart_takes_late = true;
    return f;
}

TEST(DecideAttempt, EveryRuleOfTheEvidence) {
    struct Case {
        const char* name;
        AttemptFacts facts;
        Decision expected;
    };
    const auto with = [](AttemptFacts f, auto change) {
        change(f);
        return f;
    };
    const Case cases[] = {
        // An entry decides at once, whatever the repeat would answer.
        {"listed paid while within the key's time",
         with(waiting(),
              [](auto& f) {
                  f.list = ListSays::Entry;
                  f.money_moves = true;
              }),
         {Outcome::Record}},
        {"listed paid while its repeats get no answer",
         with(waiting(),
              [](auto& f) {
                  f.list = ListSays::Entry;
                  f.money_moves = true;
                  f.repeat = RepeatSays::NoAnswer;
              }),
         {Outcome::Record}},
        {"named by the repeat's answer",
         with(waiting(),
              [](auto& f) {
                  f.repeat = RepeatSays::Made;
                  f.money_moves = true;
              }),
         {Outcome::Record}},
        {"listed, its cart gone",
         with(waiting(),
              [](auto& f) {
                  f.list = ListSays::Entry;
                  f.money_moves = true;
                  f.cart_open = false;
                  f.cart_waits_at_register = false;
              }),
         {Outcome::Unrecorded}},
        {"listed failed", with(waiting(), [](auto& f) { f.list = ListSays::Entry; }), {Outcome::CloseNothingMoved}},
        // A late find goes to its cart only where it is owed.
        {"late, into a cart that takes it", found_late(), {Outcome::Record}},
        {"late, its cart changed or owing less",
         with(found_late(), [](auto& f) { f.cart_takes_late = false; }),
         {Outcome::Unrecorded}},
        {"late, its cart gone",
         with(found_late(),
              [](auto& f) {
                  f.cart_open = false;
                  f.cart_takes_late = false;
              }),
         {Outcome::Unrecorded}},
        {"late, failed at the service", with(found_late(), [](auto& f) { f.money_moves = false; }), {Outcome::Wait}},
        {"late, not listed yet", with(found_late(), [](auto& f) { f.list = ListSays::Absent; }), {Outcome::Wait}},
        // A repeat is itself a create.
        {"within the key's time at the register: asked again", waiting(), {Outcome::AskAgain}},
        {"no trusted age: no repeat", with(waiting(), [](auto& f) { f.age.reset(); }), {Outcome::Wait}},
        {"past the key's trusted time: no repeat",
         with(waiting(), [](auto& f) { f.age = 50 * kMinute; }),
         {Outcome::Wait}},
        {"the service's clock 70 minutes on: no repeat",
         with(waiting(), [](auto& f) { f.age = 70 * kMinute; }),
         {Outcome::Wait}},
        {"its cart parked, taken over or left: no repeat",
         with(waiting(), [](auto& f) { f.cart_waits_at_register = false; }),
         {Outcome::Wait}},
        {"its body not kept: no repeat", with(waiting(), [](auto& f) { f.request_kept = false; }), {Outcome::Wait}},
        // What a repeat's answer says.
        {"repeat answered 409", with(waiting(), [](auto& f) { f.repeat = RepeatSays::Held; }), {Outcome::NoteHeld}},
        {"repeat refused",
         with(waiting(), [](auto& f) { f.repeat = RepeatSays::Refused; }),
         {Outcome::CloseNotMade, "refused"}},
        {"repeat unanswered", with(waiting(), [](auto& f) { f.repeat = RepeatSays::NoAnswer; }), {Outcome::Wait}},
        // Absence waits for the key's time, a list that reached back, and nothing on its way.
        {"absent within the key's time",
         with(waiting(),
              [](auto& f) {
                  f.list = ListSays::Absent;
                  f.cart_waits_at_register = false;
              }),
         {Outcome::Wait}},
        {"absent past the key's time",
         with(waiting(),
              [](auto& f) {
                  f.list = ListSays::Absent;
                  f.age = 55 * kMinute;
              }),
         {Outcome::CloseNotMade, "not listed"}},
        {"absent, another amount under its metadata",
         with(waiting(),
              [](auto& f) {
                  f.list = ListSays::Absent;
                  f.foreign = true;
                  f.age = 55 * kMinute;
              }),
         {Outcome::CloseNotMade, "other amount listed"}},
        {"a list that stopped short",
         with(waiting(),
              [](auto& f) {
                  f.list = ListSays::Silent;
                  f.age = 55 * kMinute;
              }),
         {Outcome::Wait}},
        {"absent, a request may still be on its way",
         with(waiting(),
              [](auto& f) {
                  f.list = ListSays::Absent;
                  f.age = 55 * kMinute;
                  f.settled = false;
              }),
         {Outcome::Wait}},
        {"absent, no trusted age",
         with(waiting(),
              [](auto& f) {
                  f.list = ListSays::Absent;
                  f.age.reset();
              }),
         {Outcome::Wait}},
        {"no list read", with(waiting(), [](auto& f) { f.age = 55 * kMinute; }), {Outcome::Wait}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Decision got = decide_attempt(c.facts);
        EXPECT_EQ(static_cast<int>(got.outcome), static_cast<int>(c.expected.outcome));
        EXPECT_EQ(got.reason, c.expected.reason);
    }
}

}  // namespace
}  // namespace pos::mollie
