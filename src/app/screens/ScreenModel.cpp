#include "ScreenModel.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "core/cli/CLIProcessTree.hpp"
#include "core/common/Text.hpp"
#include "core/ui/Format.hpp"
#include "core/ui/OrphanRow.hpp"
#include "core/ui/PreferencesText.hpp"
#include "core/ui/SessionRow.hpp"

namespace lumereth::ui {

namespace {

constexpr std::array kScreens{ScreenKind::dashboard, ScreenKind::consumers, ScreenKind::cleaner, ScreenKind::settings};

std::string orphanKey(std::int32_t pid) { return "orphan:" + std::to_string(pid); }

bool isCharacter(const Key& key, char32_t c) { return key.code == Key::Code::character && key.character == c; }

/// The number under a settings row moved by `step` within its range; the data source clamps too,
/// but the screen shows the value it asked for at once.
/// One step within the window's range; a value settings.json set outside it steps to the nearer end.
std::int64_t stepped(std::int64_t value, int step, PreferenceRange range) {
  return std::clamp(value + step, range.lowest, range.highest);
}

void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x110000) {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void dropLastCharacter(std::string& text) {
  while (!text.empty()) {
    const auto byte = static_cast<unsigned char>(text.back());
    text.pop_back();
    if ((byte & 0xC0) != 0x80) return;
  }
}

// What a user types is a search or a path: a few hundred characters are plenty.
constexpr std::size_t kLongestTyped = 1024;

/// A key as the help line names it.
std::string keyName(const Key& key) {
  using Code = Key::Code;
  switch (key.code) {
    case Code::character: {
      if (key.character == ' ') return "Space";
      std::string name;
      appendUTF8(name, key.character);
      return name;
    }
    case Code::up: return "↑";
    case Code::down: return "↓";
    case Code::left: return "←";
    case Code::right: return "→";
    case Code::pageUp: return "Page Up";
    case Code::pageDown: return "Page Down";
    case Code::home: return "Home";
    case Code::end: return "End";
    case Code::tab: return "Tab";
    case Code::backTab: return "Shift-Tab";
    case Code::enter: return "Enter";
    case Code::escape: return "Esc";
    case Code::backspace: return "Backspace";
  }
  return "This key";
}

std::string doesNothingHere(const Key& key) { return keyName(key) + " does nothing here: ? shows the keys."; }

}  // namespace

std::size_t ScreenModel::dashboardRowCount() const {
  return dashboard_ ? dashboard_->sessions.size() + dashboard_->orphans.size() : 0;
}

std::vector<ScreenModel::SettingsRow> ScreenModel::settingsRows() const {
  using K = SettingsRowKind;
  std::vector<SettingsRow> rows;
  if (preferences_) {
    for (K kind : {K::reserve, K::maxHold, K::orphanAge, K::externalPressure, K::launchAtLogin, K::checksForUpdates})
      rows.push_back({kind});
    for (std::size_t i = 0; i < preferences_->projectRoots.size(); ++i) rows.push_back({K::projectRoot, i});
    rows.push_back({K::addProjectRoot});
  }
  for (std::size_t i = 0; i < hooks_.size(); ++i) rows.push_back({K::hook, i});
  rows.push_back({K::checkNow});
  return rows;
}

std::size_t ScreenModel::rowCount() const {
  switch (screen_) {
    case ScreenKind::dashboard: return dashboardRowCount();
    case ScreenKind::settings: return settingsRows().size();
    case ScreenKind::consumers:
      if (memory_.open) return groupLines().size();
      // The remainder row follows the groups, except under a filter, which lists only what matches.
      return dashboard_ ? memoryGroups().size() + (memoryFilterShown(memory_.filter).empty() ? 1 : 0) : 0;
    case ScreenKind::cleaner: return cleanerItems().size();
  }
  return 0;
}

void ScreenModel::move(std::ptrdiff_t by) {
  const bool inGroup = screen_ == ScreenKind::consumers && memory_.open;
  std::size_t& selected = inGroup ? memory_.open->selection : selection_[static_cast<std::size_t>(screen_)];
  const auto count = static_cast<std::ptrdiff_t>(rowCount());
  const auto target = std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(selected) + by, 0, std::max<std::ptrdiff_t>(count - 1, 0));
  selected = static_cast<std::size_t>(target);
  if (screen_ == ScreenKind::dashboard) rememberDashboardSelection();
}

void ScreenModel::rememberDashboardSelection() {
  if (!dashboard_) return;
  const std::size_t index = selection_[0];
  const auto sessions = sessionRows(*dashboard_);
  if (index < sessions.size()) {
    selectedDashboardID_ = sessions[index].id;
    return;
  }
  const auto orphans = orphanRows(*dashboard_);
  if (index - sessions.size() < orphans.size()) selectedDashboardID_ = orphanKey(orphans[index - sessions.size()].id);
}

void ScreenModel::restoreDashboardSelection() {
  const auto sessions = sessionRows(*dashboard_);
  const auto orphans = orphanRows(*dashboard_);
  for (std::size_t i = 0; i < sessions.size(); ++i)
    if (sessions[i].id == selectedDashboardID_) return void(selection_[0] = i);
  for (std::size_t i = 0; i < orphans.size(); ++i)
    if (orphanKey(orphans[i].id) == selectedDashboardID_) return void(selection_[0] = sessions.size() + i);
  // The selected row went away: stay at the same place in the list.
  selection_[0] = std::min(selection_[0], std::max<std::size_t>(dashboardRowCount(), 1) - 1);
  rememberDashboardSelection();
}

std::vector<ScreenCommand> ScreenModel::open() { return {command::LoadSettings{}}; }

std::vector<ScreenCommand> ScreenModel::switchTo(ScreenKind screen) {
  screen_ = screen;
  if (screen == ScreenKind::settings) return {command::LoadSettings{}};
  // The first look at the cleaner starts its scan; later ones show what the last scan found.
  if (screen == ScreenKind::cleaner && cleaner_.phase == Cleaner::Phase::notScanned) return scan();
  return {};
}

std::vector<ScreenCommand> ScreenModel::scan() {
  cleaner_.phase = Cleaner::Phase::scanning;
  cleaner_.progress.reset();
  cleaner_.report.reset();
  return {command::Scan{}, command::MeasureDisk{}};
}

std::vector<CandidateSection> ScreenModel::cleanerSections() const {
  const std::string& search = typing_ == Typing::search ? typed_ : cleaner_.search;
  return cleaner_.selection.sections(std::nullopt, search, cleaner_.sort);
}

std::vector<CleanupCandidate> ScreenModel::cleanerItems() const {
  std::vector<CleanupCandidate> items;
  for (CandidateSection& section : cleanerSections())
    for (CleanupCandidate& item : section.items) items.push_back(std::move(item));
  return items;
}

TrashConfirmation ScreenModel::trashConfirmation() const {
  return TrashConfirmation(cleaner_.selection.selected(), cleaner_.selection.hiddenSelected(cleaner_.search));
}

std::vector<ScreenCommand> ScreenModel::pressCleaner(const Key& key) {
  if (key.code == Key::Code::enter) {
    if (cleaner_.trashing) return say("The last move to the Trash is still going on."), std::vector<ScreenCommand>{};
    if (cleaner_.selection.selectedIDs.empty())
      return say("Nothing is selected: Space selects the item under the cursor."), std::vector<ScreenCommand>{};
    pending_ = Pending::trash;
    confirmationScroll_ = 0;
    return {};
  }
  if (key.code != Key::Code::character) return say(doesNothingHere(key)), std::vector<ScreenCommand>{};
  switch (key.character) {
    case 'r': return scan();
    case '/':
      typing_ = Typing::search;
      typed_ = cleaner_.search;
      return {};
    case 'o':
      cleaner_.sort = cleaner_.sort == CandidateSort::size       ? CandidateSort::lastUsed
                      : cleaner_.sort == CandidateSort::lastUsed ? CandidateSort::name
                                                                 : CandidateSort::size;
      return {};
    case ' ': {
      const auto items = cleanerItems();
      if (selection_[2] < items.size()) cleaner_.selection.toggle(items[selection_[2]].path);
      else say("There is nothing here to select yet.");
      return {};
    }
    default: say(doesNothingHere(key)); return {};
  }
}

void ScreenModel::scrollConfirmation(const Key& key) {
  using Code = Key::Code;
  const auto count = static_cast<std::ptrdiff_t>(trashConfirmation().items.size());
  std::ptrdiff_t by = 0;
  if (key.code == Code::up || isCharacter(key, 'k')) by = -1;
  if (key.code == Code::down || isCharacter(key, 'j')) by = 1;
  if (key.code == Code::pageUp) by = -10;
  if (key.code == Code::pageDown) by = 10;
  if (key.code == Code::home) by = -count;
  if (key.code == Code::end) by = count;
  confirmationScroll_ = static_cast<std::size_t>(
      std::clamp<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(confirmationScroll_) + by, 0, std::max<std::ptrdiff_t>(count - 1, 0)));
}

std::vector<ScreenCommand> ScreenModel::press(const Key& key) {
  using Code = Key::Code;
  if (typing_) {
    if (key.code == Code::enter) return finishTyping();
    if (key.code == Code::escape) {
      if (typing_ == Typing::search) cleaner_.search.clear();
      if (typing_ == Typing::memoryFilter) {
        (memory_.open ? memory_.open->filter : memory_.filter).clear();
        if (memory_.open) memory_.open->selection = 0;
        else selection_[1] = 0;
      }
      typing_.reset();
      typed_.clear();
      selection_[2] = 0;
    } else if (key.code == Code::backspace) {
      dropLastCharacter(typed_);
    } else if (key.code == Code::character && key.character >= 0x20 && key.character != 0x7F &&
               typed_.size() < kLongestTyped) {
      appendUTF8(typed_, key.character);
    }
    return {};
  }
  if (helpShown_) {
    helpShown_ = false;
    return {};
  }
  if (pending_) {
    if (key.code == Code::enter || isCharacter(key, 'y') || (*pending_ == Pending::quit && isCharacter(key, 'q')))
      return confirm();
    const bool answered = key.code == Code::escape || isCharacter(key, 'n');
    // The trash question stays until answered (its keys scroll the list it names); other
    // questions give way to the next key, which then does its own job, so a stray key never
    // confirms and never goes unanswered.
    if (*pending_ == Pending::trash && !answered) {
      scrollConfirmation(key);
      return {};
    }
    pending_.reset();
    if (answered) return {};
  }
  // A message or a report is gone with the next key, and that key still does its own job:
  // a user who has read it should not have to press everything twice.
  message_.reset();
  cleaner_.report.reset();
  switch (key.code) {
    case Code::tab:
      return switchTo(kScreens[(static_cast<std::size_t>(screen_) + 1) % kScreens.size()]);
    case Code::backTab:
      return switchTo(kScreens[(static_cast<std::size_t>(screen_) + kScreens.size() - 1) % kScreens.size()]);
    case Code::up: move(-1); return {};
    case Code::down: move(1); return {};
    case Code::pageUp: move(-10); return {};
    case Code::pageDown: move(10); return {};
    case Code::home: move(-static_cast<std::ptrdiff_t>(rowCount())); return {};
    case Code::end: move(static_cast<std::ptrdiff_t>(rowCount())); return {};
    case Code::escape:
      // The memory screen steps back one level at a time: filter, then group, then the screen.
      if (screen_ == ScreenKind::consumers && (memory_.open || !memory_.filter.empty())) return pressMemory(key);
      if (screen_ != ScreenKind::dashboard) return switchTo(ScreenKind::dashboard);
      break;
    default: break;
  }
  if (key.code == Code::character) {
    const char32_t c = key.character;
    if (c >= '1' && c <= '4') return switchTo(kScreens[c - '1']);
    if (c == 'j') return move(1), std::vector<ScreenCommand>{};
    if (c == 'k') return move(-1), std::vector<ScreenCommand>{};
    if (c == '?') return helpShown_ = true, std::vector<ScreenCommand>{};
    if (c == 'q') {
      if (!options_.quitStopsApp) return {command::Close{}};
      pending_ = Pending::quit;
      return {};
    }
    if (c == 'p') {
      if (dashboard_) return {command::SetPaused{!dashboard_->isPaused}};
      say("Vantiro has not taken its first reading yet.");
      return {};
    }
  }
  switch (screen_) {
    case ScreenKind::dashboard: return pressDashboard(key);
    case ScreenKind::settings: {
      const auto preferences = preferences_;
      const auto typing = typing_;
      auto commands = pressSettings(key);
      if (commands.empty() && preferences == preferences_ && typing == typing_)
        say(keyName(key) + " changes nothing on this row: ? shows the keys.");
      return commands;
    }
    case ScreenKind::cleaner: return pressCleaner(key);
    case ScreenKind::consumers: return pressMemory(key);
  }
  return {};
}

const std::string& ScreenModel::memoryFilterShown(const std::string& set) const {
  return typing_ == Typing::memoryFilter ? typed_ : set;
}

std::vector<ConsumerGroup> ScreenModel::memoryGroups() const {
  std::vector<ConsumerGroup> groups;
  if (!dashboard_) return groups;
  const std::string filter = asciiLower(memoryFilterShown(memory_.filter));
  for (const ConsumerGroup& group : dashboard_->consumers.groups)
    if (filter.empty() || asciiLower(group.name).find(filter) != std::string::npos) groups.push_back(group);
  if (memory_.sort == GroupSort::cpu)
    std::stable_sort(groups.begin(), groups.end(),
                     [](const ConsumerGroup& a, const ConsumerGroup& b) { return a.cpuPercent > b.cpuPercent; });
  return groups;
}

namespace {

/// Whether a process answers a filter: its name, its pid or anything on its command line.
bool memoryProcessMatches(const ProcessSample& process, const std::string& lowerFilter) {
  if (lowerFilter.empty()) return true;
  if (asciiLower(process.name).find(lowerFilter) != std::string::npos) return true;
  if (std::to_string(process.pid) == lowerFilter) return true;
  for (const std::string& argument : process.arguments)
    if (asciiLower(argument).find(lowerFilter) != std::string::npos) return true;
  return false;
}

}  // namespace

std::vector<ScreenModel::ProcessLine> ScreenModel::groupLines() const {
  std::vector<ProcessLine> lines;
  if (!memory_.open || !memory_.open->processes) return lines;
  const OpenGroup& group = *memory_.open;
  const std::string filter = asciiLower(memoryFilterShown(group.filter));
  std::vector<const ProcessSample*> shown;
  for (const ProcessSample& member : group.processes->members)
    if (memoryProcessMatches(member, filter)) shown.push_back(&member);
  if (!group.tree) {
    const auto byPID = [](const ProcessSample* a, const ProcessSample* b) { return a->pid < b->pid; };
    std::sort(shown.begin(), shown.end(), [&](const ProcessSample* a, const ProcessSample* b) {
      switch (group.sort) {
        case ProcessSort::memory:
          if (a->memoryBytes() != b->memoryBytes()) return a->memoryBytes() > b->memoryBytes();
          break;
        case ProcessSort::cpu:
          if (a->cpuPercent != b->cpuPercent) return a->cpuPercent > b->cpuPercent;
          break;
        case ProcessSort::pid: break;
      }
      return byPID(a, b);
    });
    for (const ProcessSample* process : shown) lines.push_back({process, 0, true});
    return lines;
  }
  // The tree is the one `agents --tree` draws, over the shown members and the parents they hang from.
  std::vector<ProcessSample> forest;
  std::set<std::int32_t> members;
  for (const ProcessSample* process : shown) {
    forest.push_back(*process);
    members.insert(process->pid);
  }
  for (const ProcessSample& parent : group.processes->parents)
    if (std::any_of(shown.begin(), shown.end(), [&](const ProcessSample* p) { return p->ppid == parent.pid; }))
      forest.push_back(parent);
  std::map<std::int32_t, const ProcessSample*> byPID;
  for (const ProcessSample& member : group.processes->members) byPID.emplace(member.pid, &member);
  for (const ProcessSample& parent : group.processes->parents) byPID.emplace(parent.pid, &parent);
  for (const CLIProcessRecord& record : CLIProcessTree::records(forest))
    if (const auto found = byPID.find(record.pid); found != byPID.end())
      lines.push_back({found->second, record.depth, members.contains(record.pid)});
  return lines;
}

std::vector<ScreenCommand> ScreenModel::pressMemory(const Key& key) {
  if (memory_.open) return pressGroup(key);
  using Code = Key::Code;
  if (key.code == Code::escape) {
    memory_.filter.clear();
    selection_[1] = 0;
    return {};
  }
  if (!dashboard_) return say("Vantiro has not taken its first reading yet."), std::vector<ScreenCommand>{};
  const auto groups = memoryGroups();
  if (key.code == Code::enter) {
    if (selection_[1] < groups.size()) {
      const ConsumerGroup& group = groups[selection_[1]];
      OpenGroup opened;
      opened.id = group.id;
      opened.name = group.name;
      opened.loading = true;
      memory_.open = std::move(opened);
      return {command::LoadGroup{group.id}};
    }
    say("Everything else is many small processes and macOS itself: it has no list of its own.");
    return {};
  }
  if (isCharacter(key, 'm') || isCharacter(key, 'c')) {
    memory_.sort = isCharacter(key, 'm') ? GroupSort::memory : GroupSort::cpu;
    selection_[1] = 0;
    return {};
  }
  if (isCharacter(key, '/')) {
    typing_ = Typing::memoryFilter;
    typed_ = memory_.filter;
    selection_[1] = 0;
    return {};
  }
  if (isCharacter(key, 't') || isCharacter(key, 's'))
    return say(keyName(key) + " works inside a group: Enter opens the selected one."), std::vector<ScreenCommand>{};
  say(doesNothingHere(key));
  return {};
}

std::vector<ScreenCommand> ScreenModel::pressGroup(const Key& key) {
  using Code = Key::Code;
  OpenGroup& group = *memory_.open;
  if (key.code == Code::escape) {
    if (!group.filter.empty()) {
      group.filter.clear();
      group.selection = 0;
    } else {
      memory_.open.reset();
    }
    return {};
  }
  if (isCharacter(key, '/')) {
    typing_ = Typing::memoryFilter;
    typed_ = group.filter;
    group.selection = 0;
    return {};
  }
  if (isCharacter(key, 't')) {
    group.tree = !group.tree;
    group.selection = 0;
    return {};
  }
  const std::optional<ProcessSort> sort = isCharacter(key, 'm')   ? std::optional(ProcessSort::memory)
                                          : isCharacter(key, 'c') ? std::optional(ProcessSort::cpu)
                                          : isCharacter(key, 'i') ? std::optional(ProcessSort::pid)
                                                                  : std::nullopt;
  if (sort) {
    group.sort = *sort;
    group.selection = 0;
    if (group.tree) say("The tree keeps its own order: t shows the sorted list.");
    return {};
  }
  if (isCharacter(key, 's')) {
    const auto lines = groupLines();
    if (group.selection >= lines.size()) return say("There is no process to stop here."), std::vector<ScreenCommand>{};
    const ProcessSample& process = *lines[group.selection].process;
    const auto orphans = orphanRows(*dashboard_);
    const auto row = std::find_if(orphans.begin(), orphans.end(), [&](const OrphanRow& o) { return o.id == process.pid; });
    if (row == orphans.end())
      return say(processDisplayName(process) + " (pid " + std::to_string(process.pid) +
                 ") is not a leftover process: Vantiro stops only leftovers."),
             std::vector<ScreenCommand>{};
    orphanToStop_ = {process.pid, row->title, Format::memory(process.memoryBytes())};
    pending_ = Pending::stopOrphan;
    return {};
  }
  if (key.code == Code::enter) return say("This is a single process: s stops it if it is a leftover."), std::vector<ScreenCommand>{};
  say(doesNothingHere(key));
  return {};
}

void ScreenModel::receiveGroup(const event::GroupLoaded& loaded) {
  if (!memory_.open || memory_.open->id != loaded.groupID) return;
  OpenGroup& group = *memory_.open;
  group.loading = false;
  if (loaded.processes) {
    // The cursor stays on its process when the new reading still has it.
    const auto before = groupLines();
    const std::int32_t at = group.selection < before.size() ? before[group.selection].process->pid : 0;
    group.processes = loaded.processes;
    group.failure.clear();
    const auto after = groupLines();
    const auto found = std::find_if(after.begin(), after.end(), [&](const ProcessLine& l) { return l.process->pid == at; });
    group.selection = found == after.end() ? std::min(group.selection, std::max<std::size_t>(after.size(), 1) - 1)
                                           : static_cast<std::size_t>(found - after.begin());
  } else {
    group.failure = loaded.failure;
  }
}

void ScreenModel::say(std::string text, Tone tone) {
  message_ = std::move(text);
  messageTone_ = tone;
}

std::optional<std::string> ScreenModel::sessionRefusal(const Key& key, const AgentSession& session,
                                                       const SessionRow& row) const {
  if (row.badge == SessionRow::Badge::unmanaged) {
    if (session.kind == AgentKind::claudeCode || session.kind == AgentKind::codex)
      return "This session does not use the Vantiro hook yet: install hooks in Settings.";
    return "Vantiro watches " + row.title + " but cannot hold it: this agent has no hook.";
  }
  const auto override = dashboard_->overrides.find(row.id);
  const bool chosen = override != dashboard_->overrides.end();
  if (key.character == 'h' && row.badge == SessionRow::Badge::heldByYou)
    return "You already hold " + row.title + ": c resumes it.";
  if (key.character == 'a' && chosen && override->second == SessionOverride::letRun)
    return row.title + " already runs because you asked: c hands it back to Vantiro.";
  if (key.character == 'c' && !chosen && row.badge != SessionRow::Badge::heldByYou)
    return "Vantiro already decides for " + row.title + ": h holds it, a lets it run.";
  return std::nullopt;
}

std::vector<ScreenCommand> ScreenModel::pressDashboard(const Key& key) {
  if (key.code != Key::Code::character) return say(doesNothingHere(key)), std::vector<ScreenCommand>{};
  const char32_t c = key.character;
  const bool rowKey = c == 'h' || c == 'a' || c == 'c' || c == 's' || c == 'S';
  if (!rowKey) return say(doesNothingHere(key)), std::vector<ScreenCommand>{};
  if (!dashboard_) return say("Vantiro has not taken its first reading yet."), std::vector<ScreenCommand>{};
  const auto sessions = sessionRows(*dashboard_);
  const auto orphans = orphanRows(*dashboard_);
  const std::size_t index = selection_[0];
  const bool onSession = index < sessions.size();
  const bool onOrphan = !onSession && index - sessions.size() < orphans.size();
  if (c == 'S') {
    if (orphans.empty()) return say("There are no leftover processes to stop."), std::vector<ScreenCommand>{};
    pending_ = Pending::stopAllOrphans;
    return {};
  }
  if (c == 's') {
    if (onOrphan) {
      const OrphanRow& row = orphans[index - sessions.size()];
      const auto orphan = std::find_if(dashboard_->orphans.begin(), dashboard_->orphans.end(),
                                       [&](const OrphanProcess& o) { return o.process.pid == row.id; });
      orphanToStop_ = {row.id, row.title, Format::memory(orphan->process.memoryBytes())};
      pending_ = Pending::stopOrphan;
      return {};
    }
    if (orphans.empty()) return say("There are no leftover processes to stop."), std::vector<ScreenCommand>{};
    return say("s stops a leftover process: select one in the Leftover processes list."), std::vector<ScreenCommand>{};
  }
  if (!onSession) {
    if (sessions.empty()) return say("There is no agent session to act on."), std::vector<ScreenCommand>{};
    return say(keyName(key) + " acts on agent sessions; this is a leftover process: s stops it."), std::vector<ScreenCommand>{};
  }
  const SessionRow& row = sessions[index];
  const auto session = std::find_if(dashboard_->sessions.begin(), dashboard_->sessions.end(),
                                    [&](const AgentSession& s) { return s.id == row.id; });
  if (const auto refusal = sessionRefusal(key, *session, row)) return say(*refusal), std::vector<ScreenCommand>{};
  if (c == 'h') return {command::ForceHold{row.id}};
  if (c == 'a') return {command::ForceAllow{row.id}};
  return {command::ClearOverride{row.id}};
}

std::vector<ScreenCommand> ScreenModel::changePreferences(const Preferences& changed) {
  preferences_ = changed.normalized();
  return {command::UpdatePreferences{*preferences_}};
}

std::vector<ScreenCommand> ScreenModel::pressSettings(const Key& key) {
  using K = SettingsRowKind;
  const auto rows = settingsRows();
  if (selection_[3] >= rows.size()) return {};
  const SettingsRow row = rows[selection_[3]];
  const bool activate = key.code == Key::Code::enter || isCharacter(key, ' ');
  const int step = key.code == Key::Code::left || isCharacter(key, '-') || isCharacter(key, 'h')   ? -1
                   : key.code == Key::Code::right || isCharacter(key, '+') || isCharacter(key, 'l') ? 1
                                                                                                    : 0;
  if (row.kind == K::hook) {
    if (!activate) return {};
    const HookStatus& hook = hooks_[row.item];
    if (hook.state == HookState::installed) return {command::UninstallHooks{hook.agent}};
    return {command::InstallHooks{hook.agent}};
  }
  if (row.kind == K::checkNow) return activate ? std::vector<ScreenCommand>{command::CheckForUpdates{}} : std::vector<ScreenCommand>{};
  if (row.kind == K::addProjectRoot) {
    if (activate) typing_ = Typing::projectRoot;
    return {};
  }
  if (!preferences_) return {};
  Preferences changed = *preferences_;
  switch (row.kind) {
    case K::reserve:
      if (step == 0) return {};
      changed.reservePercent = stepped(changed.reservePercent, step, Preferences::reserveRange);
      break;
    case K::maxHold:
      if (step == 0) return {};
      changed.maxHoldMinutes = stepped(changed.maxHoldMinutes, step, Preferences::maxHoldRange);
      break;
    case K::orphanAge:
      if (step == 0) return {};
      changed.orphanAgeHours = stepped(changed.orphanAgeHours, step, Preferences::orphanAgeRange);
      break;
    case K::externalPressure: {
      if (step == 0 && !activate) return {};
      const auto at = std::find(externalPressureModes.begin(), externalPressureModes.end(), changed.externalPressureMode);
      const auto index = static_cast<std::ptrdiff_t>(at == externalPressureModes.end() ? 0 : at - externalPressureModes.begin());
      const auto size = static_cast<std::ptrdiff_t>(externalPressureModes.size());
      changed.externalPressureMode = externalPressureModes[static_cast<std::size_t>((index + (step < 0 ? -1 : 1) + size) % size)];
      break;
    }
    case K::launchAtLogin:
      if (step == 0 && !activate) return {};
      changed.launchAtLogin = !changed.launchAtLogin;
      break;
    case K::checksForUpdates:
      if (step == 0 && !activate) return {};
      changed.checksForUpdates = !changed.checksForUpdates;
      break;
    case K::projectRoot:
      if (!(isCharacter(key, 'x') || key.code == Key::Code::backspace)) return {};
      changed.projectRoots.erase(changed.projectRoots.begin() + static_cast<std::ptrdiff_t>(row.item));
      break;
    default: return {};
  }
  if (changed == *preferences_) return {};
  return changePreferences(changed);
}

std::vector<ScreenCommand> ScreenModel::finishTyping() {
  const Typing what = *typing_;
  typing_.reset();
  std::string text = std::move(typed_);
  typed_.clear();
  if (what == Typing::search) {
    cleaner_.search = std::move(text);
    selection_[2] = 0;
    return {};
  }
  if (what == Typing::memoryFilter) {
    (memory_.open ? memory_.open->filter : memory_.filter) = std::move(text);
    return {};
  }
  if (what == Typing::projectRoot && preferences_ && !text.empty()) {
    Preferences changed = *preferences_;
    addProjectRoot(changed, text, options_.home);
    if (changed != *preferences_) return changePreferences(changed);
  }
  return {};
}

std::vector<ScreenCommand> ScreenModel::confirm() {
  const Pending what = *pending_;
  pending_.reset();
  switch (what) {
    case Pending::stopOrphan: return {command::StopOrphan{orphanToStop_.pid, orphanToStop_.name}};
    case Pending::stopAllOrphans: return {command::StopAllOrphans{}};
    case Pending::quit: return {command::Close{}};
    case Pending::trash:
      cleaner_.trashing = true;
      return {command::Trash{cleaner_.selection.selected()}};
  }
  return {};
}

std::vector<ScreenCommand> ScreenModel::click(const Click& click) {
  if (typing_ || pending_) return {};
  helpShown_ = false;
  if (const auto* tab = std::get_if<ClickTab>(&click)) return switchTo(tab->screen);
  const std::size_t index = std::get<ClickRow>(click).index;
  if (index < rowCount()) {
    if (screen_ == ScreenKind::consumers && memory_.open) {
      memory_.open->selection = index;
      return {};
    }
    selection_[static_cast<std::size_t>(screen_)] = index;
    if (screen_ == ScreenKind::dashboard) rememberDashboardSelection();
  }
  return {};
}

void ScreenModel::receiveScan(const ScanEvent& scanEvent) {
  if (const auto* progress = std::get_if<ScanProgress>(&scanEvent)) {
    cleaner_.phase = Cleaner::Phase::scanning;
    cleaner_.progress = *progress;
  } else if (const auto* finished = std::get_if<ScanFinished>(&scanEvent)) {
    // The cursor stays on its item when the new scan still offers it.
    const auto before = cleanerItems();
    const std::string at = selection_[2] < before.size() ? before[selection_[2]].path : std::string();
    cleaner_.phase = Cleaner::Phase::ready;
    cleaner_.selection = cleaner_.selection.rescanned(finished->candidates);
    const auto after = cleanerItems();
    const auto found = std::find_if(after.begin(), after.end(), [&](const CleanupCandidate& c) { return c.path == at; });
    selection_[2] = found == after.end() ? 0 : static_cast<std::size_t>(found - after.begin());
  } else if (const auto* failed = std::get_if<ScanFailed>(&scanEvent)) {
    cleaner_.phase = Cleaner::Phase::failed;
    cleaner_.failure = failed->message;
  }
}

void ScreenModel::receive(const ScreenEvent& event) {
  std::visit(
      [this](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::DashboardArrived>) {
          dashboard_ = e.dashboard;
          restoreDashboardSelection();
          // An opened group follows the readings, one request at a time.
          if (screen_ == ScreenKind::consumers && memory_.open && !memory_.open->loading) {
            memory_.open->loading = true;
            requests_.push_back(command::LoadGroup{memory_.open->id});
          }
        } else if constexpr (std::is_same_v<E, event::GroupLoaded>) {
          receiveGroup(e);
        } else if constexpr (std::is_same_v<E, event::AppGone>) {
          appGone_ = true;
        } else if constexpr (std::is_same_v<E, event::ActionFailed>) {
          say(e.message, Tone::problem);
        } else if constexpr (std::is_same_v<E, event::ActionDone>) {
          say(e.message, Tone::done);
        } else if constexpr (std::is_same_v<E, event::PreferencesLoaded>) {
          preferences_ = e.preferences;
        } else if constexpr (std::is_same_v<E, event::HooksLoaded>) {
          hooks_ = e.statuses;
        } else if constexpr (std::is_same_v<E, event::UpdateStatusArrived>) {
          updateStatus_ = e.status;
        } else if constexpr (std::is_same_v<E, event::ScanEventArrived>) {
          receiveScan(e.event);
        } else if constexpr (std::is_same_v<E, event::DiskMeasured>) {
          cleaner_.disk = e.usage;
        } else if constexpr (std::is_same_v<E, event::Trashed>) {
          std::set<std::string> moved;
          for (const CleanupCandidate& item : e.report.trashed) moved.insert(item.path);
          cleaner_.selection.remove(moved);
          cleaner_.trashing = false;
          cleaner_.report = e.report;
        }
      },
      event);
  selection_[2] = std::min(selection_[2], std::max<std::size_t>(cleanerItems().size(), 1) - 1);
  if (screen_ == ScreenKind::settings) selection_[3] = std::min(selection_[3], std::max<std::size_t>(settingsRows().size(), 1) - 1);
}

}  // namespace lumereth::ui
