/*
 * Holds injected fault rules in the order they were added and hands them out per request. Matches
 * decides whether one rule applies. TakeErrno returns only the first matching errno or hang rule,
 * while TakeReplyRules and TakeRules return every matching rule. Every use first counts down a
 * rule's skip, then goes through Consume, which erases the rule once its remaining count reaches
 * zero.
 */
#include "faults.h"

#include "protocol.h"

namespace vyxemu {

bool FaultSet::Matches(const FaultRule& r, FaultTarget target, std::uint32_t code,
                       int adapter, long sub) const {
    // A rule with remaining 0 is spent, while -1 never runs out. Open requests match on target
    // alone, and a rule with sub -1 matches any sub.
    if (r.remaining == 0 || r.target != target) return false;
    if (target != FaultTarget::Open && r.code != code) return false;
    if (r.sub >= 0 && r.sub != sub) return false;
    return r.adapter < 0 || r.adapter == adapter;
}

void FaultSet::Consume(std::size_t i) {
    // Only positive counts are decremented, so a -1 rule stays for good. The erase moves every
    // later rule down by one index.
    if (rules_[i].remaining > 0 && --rules_[i].remaining == 0)
        rules_.erase(rules_.begin() + static_cast<long>(i));
}

bool FaultSet::TakeErrno(FaultTarget target, std::uint32_t code, int adapter, int& errnoValue, long sub) {
    for (std::size_t i = 0; i < rules_.size(); ++i) {
        const FaultAction action = rules_[i].action;
        if ((action != FaultAction::Errno && action != FaultAction::Hang) ||
            !Matches(rules_[i], target, code, adapter, sub))
            continue;
        // skip counts matching requests down before the rule fires: with skip 2 the first two pass
        // and the third takes the errno.
        if (rules_[i].skip > 0) {
            --rules_[i].skip;
            continue;
        }
        errnoValue = action == FaultAction::Hang ? kNoReply : rules_[i].errnoValue;
        Consume(i);
        return true;
    }
    return false;
}

template <class Pred>
std::vector<FaultRule> FaultSet::TakeMatching(Pred wanted) {
    std::vector<FaultRule> taken;
    for (std::size_t i = 0; i < rules_.size();) {
        if (!wanted(rules_[i])) {
            ++i;
            continue;
        }
        if (rules_[i].skip > 0) {
            --rules_[i].skip;
            ++i;
            continue;
        }
        taken.push_back(rules_[i]);
        std::size_t before = rules_.size();
        Consume(i);
        // The index advances only when Consume kept the rule; after an erase the next rule already
        // sits at i.
        if (rules_.size() == before) ++i;
    }
    return taken;
}

std::vector<FaultRule> FaultSet::TakeReplyRules(std::uint32_t fibCommand, int adapter) {
    return TakeMatching([&](const FaultRule& r) {
        return (r.action == FaultAction::Status || r.action == FaultAction::Word) &&
               Matches(r, FaultTarget::Fib, fibCommand, adapter);
    });
}

std::vector<FaultRule> FaultSet::TakeRules(FaultTarget target, std::uint32_t code, int adapter,
                                           FaultAction action, long sub) {
    return TakeMatching(
        [&](const FaultRule& r) { return r.action == action && Matches(r, target, code, adapter, sub); });
}

}  // namespace vyxemu
