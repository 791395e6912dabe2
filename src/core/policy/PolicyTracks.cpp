#include "core/policy/PolicyTracks.hpp"

#include <cmath>
#include <limits>

namespace lumereth {

namespace {

constexpr double kNeverAsked = -std::numeric_limits<double>::infinity();

/// Takes the id out of `order` at `from` and puts it back at `to` in the same node, so nothing is
/// allocated. Returns whether the id still has to be added at `to`, because the order did not hold it.
template <class Order>
bool moveEntry(Order& order, const std::string& id, std::optional<double> from, std::optional<double> to) {
  if (from == to) return false;
  if (from) {
    auto at = order.find(PolicyTracks::Probe{*from, id});
    if (at != order.end()) {
      auto node = order.extract(at);
      if (!to) return false;
      node.value().first = *to;
      order.insert(std::move(node));
      return false;
    }
  }
  return to.has_value();
}

}  // namespace

double policyOrderKey(Date date) {
  const double s = secondsSince1970(date);
  return std::isnan(s) ? -std::numeric_limits<double>::infinity() : s;
}

PolicyTracks::Keys PolicyTracks::keysOf(const PolicyTrack& t) {
  Keys k;
  k.request = t.lastRequestAt ? policyOrderKey(*t.lastRequestAt) : kNeverAsked;
  if (t.lastRequestAt && !t.forcedHeld)
    k.activity = policyOrderKey(t.lastActivity.value_or(distantPast()));
  if (t.hold) k.held = policyOrderKey(t.hold->heldSince);
  k.released = t.released;
  k.timedOut = t.timedOut;
  k.overridden = t.forcedAllowed || t.forcedHeld;
  k.automaticHold = t.hold && !t.forcedHeld;
  return k;
}

void PolicyTracks::settle(Map::iterator it, const std::optional<Keys>& before) {
  const std::string& id = it->first;
  const bool empty = it->second.isEmpty();
  const std::optional<Keys> after = empty ? std::nullopt : std::optional(keysOf(it->second));
  auto request = [](const std::optional<Keys>& k) { return k ? std::optional(k->request) : std::nullopt; };
  auto activity = [](const std::optional<Keys>& k) { return k ? k->activity : std::nullopt; };
  auto held = [](const std::optional<Keys>& k) { return k ? k->held : std::nullopt; };
  auto flag = [](const std::optional<Keys>& k, bool Keys::*member) { return k && (*k).*member; };

  // First everything that cannot fail: moves and removals.
  const bool addRequest = moveEntry(byRequest_, id, request(before), request(after));
  const bool addActivity = moveEntry(byActivity_, id, activity(before), activity(after));
  const bool addHold = moveEntry(byHold_, id, held(before), held(after));
  std::set<std::string>* sets[] = {&released_, &timedOut_, &overridden_};
  bool Keys::*flags[] = {&Keys::released, &Keys::timedOut, &Keys::overridden};
  bool add[3] = {};
  for (int i = 0; i < 3; ++i) {
    const bool was = flag(before, flags[i]), is = flag(after, flags[i]);
    if (was && !is) sets[i]->erase(id);
    add[i] = is && !was;
  }
  automaticHolds_ -= flag(before, &Keys::automaticHold) ? 1 : 0;
  automaticHolds_ += flag(after, &Keys::automaticHold) ? 1 : 0;
  if (empty) {
    tracks_.erase(it);
    return;
  }

  // Then the additions, which allocate.
  if (addRequest) byRequest_.emplace(after->request, id);
  if (addActivity) byActivity_.emplace(*after->activity, id);
  if (addHold) byHold_.emplace(*after->held, id);
  for (int i = 0; i < 3; ++i)
    if (add[i]) sets[i]->insert(id);
}

void PolicyTracks::erase(const std::string& id) {
  auto it = tracks_.find(id);
  if (it == tracks_.end()) return;
  const Keys before = keysOf(it->second);
  moveEntry(byRequest_, id, before.request, std::nullopt);
  moveEntry(byActivity_, id, before.activity, std::nullopt);
  moveEntry(byHold_, id, before.held, std::nullopt);
  if (before.released) released_.erase(id);
  if (before.timedOut) timedOut_.erase(id);
  if (before.overridden) overridden_.erase(id);
  if (before.automaticHold) --automaticHolds_;
  tracks_.erase(it);
}

}  // namespace lumereth
