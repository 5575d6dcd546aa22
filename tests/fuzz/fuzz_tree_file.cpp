// Fuzz target for the tree file reader: the input is a whole VOVORU.DAT,
// read from drive C: of a test machine booted once. Beyond not crashing,
// the tree it yields must keep the table's invariants, and writing that
// tree out and reading it back must give the same tree. An over-long path
// stops the reader, which is a fine outcome.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "machine/ibm/ibm.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/terminal/headless_frontend.hpp"
#include "tree/node_text.hpp"
#include "tree/tree_file.hpp"
#include "tree/tree_table.hpp"
#include "views/tree_line.hpp"

namespace {

std::string drive_dir;
std::string file_path;

void boot_once() {
    if (!drive_dir.empty()) return;
    char pattern[] = "/tmp/zolt-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) abort();
    drive_dir = pattern;
    file_path = drive_dir + "/VOVORU.DAT";
    atexit([] {
        unlink(file_path.c_str());
        rmdir(drive_dir.c_str());
    });

    machine::terminal::headless_frontend();
    static const char* const argv[] = {"ZOLT.EXE", nullptr};
    static const char* const env[] = {nullptr};
    machine::msdos::Config config;
    config.drives[0] = {'C', drive_dir.c_str()};
    config.drive_count = 1;
    config.host_cwd = drive_dir.c_str();
    config.argc = 1;
    config.argv = argv;
    config.environ = env;
    config.test_mode = true;
    machine::msdos::boot(config);
    machine::ibm::boot(machine::ibm::Config{});
    tree::drive_state.current_drive = 2;   // C:
}

void put_host_file(const uint8_t* data, size_t size) {
    FILE* f = fopen(file_path.c_str(), "wb");
    if (f == nullptr) abort();
    if (size > 0 && fwrite(data, 1, size, f) != size) abort();
    fclose(f);
}

// The table as load_drive leaves it before reading, then the reader.
// False when the reader stopped at a path over the limit.
bool read_into_table() {
    tree::TreeTable& t = tree::tree_table;
    t.last_index = 0;
    t.current_index = 0;
    strcpy(t.current_path, "C:\\");
    memset(t.nodes[0].name, 0, sizeof t.nodes[0].name);
    t.nodes[0].name[0] = '\\';
    dos::File* file = dos::open_file("C:\\VOVORU.DAT", "rb");
    if (file == nullptr) abort();
    const tree::FillResult result = tree::read_tree_file(file);
    dos::close_file(file);
    return result.status == tree::FillStatus::ok;
}

void check_invariants() {
    const tree::TreeTable& t = tree::tree_table;
    if (t.last_index >= tree::max_nodes) abort();
    char path[256];
    char prefix[256];
    char name[256];
    for (int i = 1; i <= t.last_index; ++i) {
        const tree::TreeNode& node = t.nodes[i];
        if (node.parent >= i) abort();
        if (tree::depth(node) != tree::depth(t.nodes[node.parent]) + 1) abort();
        if (node.name[12] != '\0') abort();
        if (strlen(tree::node_path(path, i)) > static_cast<size_t>(tree::max_path)) abort();
        tree::node_line(prefix, name, i);
        views::tree_line(prefix, name, i);
    }
}

struct Snapshot {
    int last_index;
    tree::TreeNode nodes[tree::max_nodes];
};
Snapshot before;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    boot_once();
    machine::msdos::testing::clear_stdout();
    put_host_file(data, size);
    if (!read_into_table()) return 0;
    check_invariants();

    // A name holding the separator byte would end the text section early:
    // DOS names never do, so the round trip is only asked of the others.
    const tree::TreeTable& t = tree::tree_table;
    for (int i = 1; i <= t.last_index; ++i)
        if (memchr(t.nodes[i].name, 0x1A, strlen(t.nodes[i].name)) != nullptr) return 0;
    before.last_index = t.last_index;
    memcpy(before.nodes, t.nodes, sizeof before.nodes);
    tree::write_tree_file();
    if (!read_into_table()) abort();
    if (t.last_index != before.last_index) abort();
    for (int i = 1; i <= t.last_index; ++i) {
        if (strcmp(t.nodes[i].name, before.nodes[i].name) != 0) abort();
        if (t.nodes[i].level != before.nodes[i].level || t.nodes[i].parent != before.nodes[i].parent) abort();
    }
    return 0;
}
