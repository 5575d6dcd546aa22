// Helpers shared by the tree tests: a machine on a temporary drive, the tree
// table as text, and a DOS directory search served from a table of entries
// instead of the host.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "machine/msdos/msdos.hpp"
#include "tests/support/harness.hpp"
#include "tree/tree_table.hpp"

namespace tree_test {

// Boots a machine with `dir` as drive C: (shown), current directory `cwd`
// (relative to it).
inline void boot_on(const harness::TempDir& dir, const std::string& cwd = "") {
    harness::MachineSetup setup;
    setup.drives = {{'C', dir.path()}};
    setup.host_cwd = cwd.empty() ? dir.path() : dir.path(cwd);
    harness::boot_machine(setup);
    tree::drive_state.current_drive = 2;
}

// One node per line: indentation by depth, the name, " *" on a last child,
// and the parent index in brackets.
inline std::string dump_tree() {
    std::string out;
    const tree::TreeTable& table = tree::tree_table;
    for (int i = 1; i <= table.last_index; ++i) {
        const tree::TreeNode& node = table.nodes[i];
        out += std::string(2 * (tree::depth(node) - 1), ' ');
        out += node.name;
        if (node.level & tree::last_child_bit) out += " *";
        out += " [" + std::to_string(node.parent) + "]\n";
    }
    return out;
}

// A directory search over `entries`: the pattern (as the program builds
// it, "C:\DOS\*.*") names the directory whose entries are returned, in
// order. Attributes are returned as given, with no filtering: the program's
// own test is what is under test.
struct FakeEntry {
    std::string name;
    uint8_t attribute;
};

inline std::map<std::string, std::vector<FakeEntry>>& fake_directories() {
    static std::map<std::string, std::vector<FakeEntry>> dirs;
    return dirs;
}

// Per search: the directory and the next position, found through the
// record's reserved bytes.
struct FakeSearch {
    std::string dir;
    size_t next = 0;
};
inline std::vector<FakeSearch>& fake_searches() {
    static std::vector<FakeSearch> searches;
    return searches;
}

// Called at every find_next of the fake search (lets a test look at the
// screen while a scan runs).
inline void (*&fake_search_observer())() {
    static void (*observer)() = nullptr;
    return observer;
}

inline int fake_search(const char* pattern, uint16_t, machine::msdos::SearchRecord* record, bool first) {
    uint32_t id;
    if (first) {
        std::string dir = pattern;
        const size_t cut = dir.rfind('\\');
        dir = cut == std::string::npos ? std::string() : dir.substr(0, cut);
        fake_searches().push_back({dir, 0});
        id = static_cast<uint32_t>(fake_searches().size() - 1);
        memcpy(record->reserved, &id, sizeof id);
    } else {
        memcpy(&id, record->reserved, sizeof id);
        if (fake_search_observer()) fake_search_observer()();
    }
    FakeSearch& search = fake_searches().at(id);
    const auto found = fake_directories().find(search.dir);
    if (found == fake_directories().end() || search.next >= found->second.size()) return -1;
    const FakeEntry& entry = found->second[search.next++];
    record->attribute = entry.attribute;
    memset(record->name, 0, sizeof record->name);
    memcpy(record->name, entry.name.data(), entry.name.size() < 12 ? entry.name.size() : 12);
    return 0;
}

// Serves the search from `dirs` until the object goes.
class FakeSearchScope {
public:
    explicit FakeSearchScope(std::map<std::string, std::vector<FakeEntry>> dirs) {
        fake_directories() = std::move(dirs);
        fake_searches().clear();
        fake_search_observer() = nullptr;
        machine::msdos::testing::set_search_hook(fake_search);
    }
    ~FakeSearchScope() {
        machine::msdos::testing::set_search_hook(nullptr);
        fake_search_observer() = nullptr;
    }
};

}  // namespace tree_test
