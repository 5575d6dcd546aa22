// The real-mode CPU: the Unicorn engine in 16-bit mode over the machine's
// real-mode memory, an interrupt hook that hands each INT to the dispatch
// of its service (the registers read and written in the engine's own
// state where its layout is known), calls into the program's own handlers
// (INT 23h, 24h) on a nested run, and the run loop that ends on the
// program's exit, a fault or a terminating signal.
//
// Exceptions (the test machine's ProgramExit) never cross the engine: the
// hook catches them, stops the engine and the run loop throws them again.
#include "machine/cpu/cpu.hpp"

#include <signal.h>
#include <sys/mman.h>
#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <type_traits>
#include <utility>

#include "machine/cpu/loader.hpp"
#include "machine/guest_memory.hpp"
#include "machine/ibm/dispatch.hpp"
#include "machine/ibm/ibm.hpp"
#include "machine/msdos/dispatch.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/pc98/dispatch.hpp"
#include "machine/pc98/pc98.hpp"
#include "machine/platform/platform.hpp"
#include "machine/real_memory.hpp"
#include "machine/terminal/frontend.hpp"

namespace {
bool engine_known();   // the engine version the stand-ins at the end were written for
}  // namespace

// The engine's FLAGS from its pending operation (its own reads use it).
extern "C" uint32_t cpu_cc_compute_all_x86_64(void* state, int operation);

namespace machine::cpu {
namespace {

constexpr uint32_t memory_size = 0x110000;      // 1 MiB + 64 KiB, as the families map it
constexpr uint16_t ibm_memory_top = 0x9000;     // the DOS/V buffer begins there
constexpr uint16_t pc98_memory_top = 0xA000;    // the text memory begins there
constexpr uint16_t return_offset = 0x0040;      // dos_segment:0040h, where a handler call returns
constexpr uint64_t never = ~uint64_t(0);        // an end address no run reaches

uint32_t linear(uint16_t segment, uint16_t offset) { return (uint32_t(segment) << 4) + offset; }

// What the stand-ins at the end of this file know of the engine's pages
// (4 KiB, where code is translated from, and where stores go fast).
constexpr unsigned page_bits = 12;
constexpr uint32_t page_count = memory_size >> page_bits;
struct EnginePages {
    void* cpu = nullptr;        // the engine's processor, as its translations name it
    bool code[page_count] = {}; // code was translated from here, or may reach here
    bool fast[page_count] = {}; // its stores skip the engine's slow path
    bool wrapped = false;       // the engine stopped where IP went past FFFFh
};

EnginePages& engine_pages() {
    static EnginePages pages;
    return pages;
}

// The beginning of the 2.0 engine's processor state (x86-64 build: each
// register 64 bits), as far as the registers below read and write it.
struct EngineSegment {
    uint32_t selector;
    uint64_t base;
    uint32_t limit, flags;
};
struct EngineState {
    uint64_t regs[16];                   // EAX ECX EDX EBX ESP EBP ESI EDI, R8-R15
    uint64_t eip, eflags;                // eflags without the arithmetic flags and DF
    uint64_t cc_dst, cc_src, cc_src2;    // the last operation's, whose flags are pending
    uint32_t cc_op;
    int32_t df;                          // +1 or -1
    uint32_t hflags, hflags2;
    EngineSegment segs[6];               // ES CS SS DS FS GS
};

// The engine's state as its check of a CS load last saw it.
EngineState*& seen_state() {
    static EngineState* state = nullptr;
    return state;
}

struct Cpu {
    uc_engine* uc = nullptr;
    Family family = Family::ibm;
    std::string name;
    std::exception_ptr pending;   // thrown inside the hook, thrown again outside the engine
    std::string fault;            // set by the hook: the run ends with it
};

Cpu& cpu() {
    static Cpu c;
    return c;
}

uint16_t& last_stack_segment() {
    static uint16_t segment = 0;
    return segment;
}

// ---- signals --------------------------------------------------------------------------
//
// The front end's handlers note a terminating signal for the main flow;
// while the guest runs its own code, that flow is inside the engine, so the
// engine is stopped as well and run_guest lets the front end act on the
// signal. Within a service (the interrupt hook) the engine is left alone:
// the service's own waits see the signal, and every service call and
// every call of the program's handlers lets the front end act on what
// arrived meanwhile, so a program that loops over services, or a handler
// that answers retry for ever, ends on a signal too.

uc_engine* volatile running_engine = nullptr;   // set while guest code runs
volatile sig_atomic_t signal_arrived = 0;
struct sigaction chained[NSIG];
// The signals that end a process, as the front end ends the program on
// them. A resize or a stop waits for the guest's next call of the machine,
// as the native build's wait for its next look: the guest is not resumed
// where an engine stop left it, which proved unreliable after a stack
// switch.
constexpr int stopping_signals[] = {SIGTERM, SIGHUP,  SIGINT,    SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                    SIGVTALRM, SIGPROF, SIGXCPU, SIGTRAP, SIGSYS,  SIGXFSZ};

void on_signal(int signo, siginfo_t* info, void* context) {
    if (uc_engine* uc = running_engine) {
        signal_arrived = 1;
        uc_emu_stop(uc);
    }
    const struct sigaction& next = chained[signo];
    if (next.sa_flags & SA_SIGINFO) {
        next.sa_sigaction(signo, info, context);
    } else if (next.sa_handler != SIG_DFL && next.sa_handler != SIG_IGN) {
        next.sa_handler(signo);
    }
}

// Puts on_signal in front of the front end's handlers (installed when it
// took the terminal), which it then calls as they expect to be called.
void chain_signal_handlers() {
    for (int s : stopping_signals) {
        struct sigaction now {};
        sigaction(s, nullptr, &now);
        bool caught = (now.sa_flags & SA_SIGINFO) || (now.sa_handler != SIG_DFL && now.sa_handler != SIG_IGN);
        if (!caught || ((now.sa_flags & SA_SIGINFO) && now.sa_sigaction == on_signal)) continue;
        chained[s] = now;
        struct sigaction mine = now;
        mine.sa_sigaction = on_signal;
        mine.sa_flags |= SA_SIGINFO;
        sigaction(s, &mine, nullptr);
    }
}

// ---- registers ------------------------------------------------------------------------
//
// Each INT reads the program's registers and writes back what its service
// changed. The engine's calls for that go through a switch over every
// register of every mode: about 60 instructions a register, 1,000 a
// record, the largest cost of a DOS call after the DOS work itself. So
// under the 2.0 engine the record is read where the engine keeps it (its
// processor's state, which begins as EngineState above), and the general
// registers and IP are written there too; segment registers and FLAGS,
// whose loads change more of the engine's state, are still written
// through its calls. Where the state lies is learnt from the engine itself
// (it hands it to the check of a CS load, the stand-in at the end of this
// file), and the state is used in place only when every register read and
// written there matched what the engine's own calls read and wrote, tried
// once at the start of each run (`take_state_in_place`); otherwise all
// goes through the engine's calls.

const int register_ids[] = {UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX,
                            UC_X86_REG_SI, UC_X86_REG_DI, UC_X86_REG_BP, UC_X86_REG_SP,
                            UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_CS,
                            UC_X86_REG_IP};
constexpr int register_count = sizeof register_ids / sizeof register_ids[0];
constexpr int general_count = 8;   // AX to SP: written in place too

// The fields of Registers in the order of register_ids.
constexpr uint16_t Registers::*register_fields[register_count] = {
    &Registers::ax, &Registers::bx, &Registers::cx, &Registers::dx, &Registers::si,
    &Registers::di, &Registers::bp, &Registers::sp, &Registers::ds, &Registers::es,
    &Registers::ss, &Registers::cs, &Registers::ip};

// Where each of register_ids is in EngineState: the index of its general
// register (EAX ECX EDX EBX ESP EBP ESI EDI) or of its segment (ES CS SS DS).
constexpr int state_index[register_count] = {0, 3, 1, 2, 6, 7, 5, 4, 3, 0, 2, 1, -1};

EngineState*& state_in_place() {
    static EngineState* state = nullptr;
    return state;
}

bool& took_state_in_place() {   // by the last run, for its tests
    static bool took = false;
    return took;
}

// FLAGS as the engine's own read makes it: the arithmetic flags from its
// pending operation, the direction from its own field.
uint32_t state_flags(EngineState* s) {
    constexpr uint32_t arithmetic = 0x08D5, direction = 0x0400;   // OF SF ZF AF PF CF; DF
    return (uint32_t(s->eflags) & ~(arithmetic | direction)) | cpu_cc_compute_all_x86_64(s, int(s->cc_op)) |
           (uint32_t(s->df) & direction);
}

Registers engine_read(uc_engine* uc, uint32_t* eflags) {
    Registers r;
    void* values[register_count];
    for (int i = 0; i < register_count; ++i) values[i] = &(r.*register_fields[i]);
    uc_reg_read_batch(uc, const_cast<int*>(register_ids), values, register_count);
    uc_reg_read(uc, UC_X86_REG_EFLAGS, eflags);
    r.flags = uint16_t(*eflags);
    return r;
}

Registers state_read(EngineState* s, uint32_t* eflags) {
    Registers r;
    r.ax = uint16_t(s->regs[0]), r.cx = uint16_t(s->regs[1]), r.dx = uint16_t(s->regs[2]);
    r.bx = uint16_t(s->regs[3]), r.sp = uint16_t(s->regs[4]), r.bp = uint16_t(s->regs[5]);
    r.si = uint16_t(s->regs[6]), r.di = uint16_t(s->regs[7]);
    r.es = uint16_t(s->segs[0].selector), r.cs = uint16_t(s->segs[1].selector);
    r.ss = uint16_t(s->segs[2].selector), r.ds = uint16_t(s->segs[3].selector);
    r.ip = uint16_t(s->eip);
    *eflags = state_flags(s);
    r.flags = uint16_t(*eflags);
    return r;
}

// Register i of register_ids (a general register or IP) set to `value` in
// place, as the engine's write does.
void state_write(EngineState* s, int i, uint16_t value) {
    if (i < general_count) {
        uint64_t& reg = s->regs[state_index[i]];
        reg = (reg & ~uint64_t(0xFFFF)) | value;
    } else {
        s->eip = value;
    }
}

Registers read_registers(uc_engine* uc, uint32_t* eflags) {
    if (EngineState* s = state_in_place()) return state_read(s, eflags);
    return engine_read(uc, eflags);
}

// The value register i of register_ids has in the engine's state.
uint16_t state_value(const EngineState* s, int i) {
    if (i < general_count) return uint16_t(s->regs[state_index[i]]);
    if (i < register_count - 1) return uint16_t(s->segs[state_index[i]].selector);
    return uint16_t(s->eip);
}

// Writes back what a service changed: each register of `after` that
// differs from the engine's own (a service leaves those as the INT found
// them), and FLAGS when they differ from `eflags`, read with them
// (segment loads cost the engine more). Compared with the engine's state
// itself, not a copy of the record: at every INT the copy cost more than
// the writes. Each register's step is unrolled: a loop over the tables
// costs as much again.
void write_back(uc_engine* uc, const Registers& after, uint32_t eflags) {
    EngineState* s = state_in_place();
    Registers before;
    if (!s) {
        uint32_t unused = 0;
        before = engine_read(uc, &unused);
    }
    auto put = [&]<int i>(std::integral_constant<int, i>) {
        const uint16_t& now = after.*register_fields[i];
        if (now == (s ? state_value(s, i) : before.*register_fields[i])) return;
        if (s && (i < general_count || i == register_count - 1)) {
            state_write(s, i, now);
        } else {
            uc_reg_write(uc, register_ids[i], &now);
        }
    };
    [&]<int... i>(std::integer_sequence<int, i...>) {
        (put(std::integral_constant<int, i>{}), ...);
    }(std::make_integer_sequence<int, register_count>{});
    if (after.flags != uint16_t(eflags)) {
        uint32_t f = (eflags & 0xFFFF0000u) | after.flags;
        uc_reg_write(uc, UC_X86_REG_EFLAGS, &f);
    }
}

bool same(const Registers& a, const Registers& b) {
    for (int i = 0; i < register_count; ++i)
        if (a.*register_fields[i] != b.*register_fields[i]) return false;
    return a.flags == b.flags;
}

// Under the 2.0 engine, after it opened: the engine's state where its
// check of a CS load found it, when every register reads and writes there
// as through the engine's calls (two sets of values tried, then the
// engine's own put back); nullptr otherwise.
EngineState* take_state_in_place(uc_engine* uc) {
    if (!engine_known()) return nullptr;
    uint32_t start_flags = 0;
    const Registers start = engine_read(uc, &start_flags);
    seen_state() = nullptr;
    bool matched = true;
    // Every arithmetic flag and DF set in one of the two, bit 1 in both; no trap, no interrupts.
    const struct { uint16_t seed, flags; } tries[] = {{0x1357, 0x0057}, {0x8ACE, 0x0CC6}};
    for (const auto& t : tries) {
        Registers want;
        for (int i = 0; i < register_count; ++i) want.*register_fields[i] = uint16_t(t.seed + 0x1111 * i);
        want.flags = t.flags;
        uint32_t flags = want.flags;
        for (int i = 0; i < register_count; ++i) uc_reg_write(uc, register_ids[i], &(want.*register_fields[i]));
        uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
        EngineState* s = seen_state();
        uint32_t read_flags = 0;
        if (!s || !same(state_read(s, &read_flags), want)) {
            matched = false;
            break;
        }
        // The same registers written in place, read back through the engine.
        Registers placed = want;
        for (int i = 0; i < register_count; ++i) {
            if (i >= general_count && i != register_count - 1) continue;
            placed.*register_fields[i] = uint16_t(~(want.*register_fields[i]));
            state_write(s, i, placed.*register_fields[i]);
        }
        if (!same(engine_read(uc, &read_flags), placed)) {
            matched = false;
            break;
        }
    }
    for (int i = 0; i < register_count; ++i) uc_reg_write(uc, register_ids[i], &(start.*register_fields[i]));
    uc_reg_write(uc, UC_X86_REG_EFLAGS, &start_flags);
    return matched ? seen_state() : nullptr;
}

char* hex4(char* out, uint16_t v) {
    std::snprintf(out, 5, "%04X", v);
    return out;
}

std::string address(uint16_t cs, uint16_t ip) {
    char a[5], b[5];
    return std::string(hex4(a, cs)) + ":" + hex4(b, ip);
}

void notice_signals() {
    if (terminal::installed_frontend()) terminal::frontend().poll_signals();
}

// The address of the instruction that raised `vector`, whose return address
// is r.ip: INT n takes two bytes, INT 3 (CCh) one.
uint16_t interrupt_ip(uint32_t vector, const Registers& r) {
    uint8_t before = 0;
    read_guest(r.cs, uint16_t(r.ip - 1), &before, 1);
    return uint16_t(r.ip - (vector == 3 && before == 0xCC ? 1 : 2));
}

std::string unsupported(uint32_t vector, const Registers& r) {
    char v[8], ah[8];
    std::snprintf(v, sizeof v, "%02X", unsigned(vector));
    std::snprintf(ah, sizeof ah, "%02X", unsigned(r.ah()));
    std::string what = "unsupported interrupt INT " + std::string(v) + "h";
    if (vector == 0x10 || vector == 0x15 || vector == 0x16 || vector == 0x18 || vector == 0x21)
        what = "unsupported function INT " + std::string(v) + "h AH=" + ah + "h";
    if (vector == 0x21 && (r.ah() == 0x44 || r.ah() == 0x63)) {
        char al[8];
        std::snprintf(al, sizeof al, "%02X", unsigned(r.al()));
        what += std::string(" AL=") + al + "h";
    }
    return what + " at " + address(r.cs, interrupt_ip(vector, r));
}

Served serve(uint32_t vector, Registers& r) {
    if (vector == 0x21) return msdos::int21(r);
    return cpu().family == Family::ibm ? ibm::dispatch(uint8_t(vector), r) : pc98::dispatch(uint8_t(vector), r);
}

// Every INT and every exception of the guest comes here.
void on_interrupt(uc_engine* uc, uint32_t vector, void*) {
    Cpu& c = cpu();
    struct InService {   // no stop by a signal while a service runs
        uc_engine* const outer = running_engine;
        InService() { running_engine = nullptr; }
        ~InService() { running_engine = outer; }
    } in_service;
    try {
        notice_signals();
        uint32_t eflags = 0;
        Registers r = read_registers(uc, &eflags);
        if (vector == 0x00) {
            c.fault = "divide by zero at " + address(r.cs, r.ip);
        } else if (vector == 0x06) {
            c.fault = "invalid instruction at " + address(r.cs, r.ip);
        } else if (vector > 0xFF) {
            c.fault = "processor exception at " + address(r.cs, r.ip);
        } else {
            if (serve(vector, r) == Served::done) {
                write_back(uc, r, eflags);
                return;
            }
            c.fault = unsupported(vector, read_registers(uc, &eflags));   // as the INT found them
        }
    } catch (...) {
        c.pending = std::current_exception();
    }
    uc_emu_stop(uc);
}

[[noreturn]] void fault(const std::string& what) {
    msdos::end_on_fault((cpu().name + ": " + what).c_str());
}

// What ended an engine run that stopped before its end address.
void check_stop(uc_err e) {
    Cpu& c = cpu();
    if (c.pending) {
        std::exception_ptr p = c.pending;
        c.pending = nullptr;
        std::rethrow_exception(p);
    }
    if (!c.fault.empty()) fault(c.fault);
    if (e != UC_ERR_OK) {
        uint16_t cs = 0, ip = 0;
        uc_reg_read(c.uc, UC_X86_REG_CS, &cs);
        uc_reg_read(c.uc, UC_X86_REG_IP, &ip);
        fault(std::string(uc_strerror(e)) + " at " + address(cs, ip));
    }
}

// Runs the guest from `begin` until it reaches `until` or stops; a stop
// for a signal lets the front end act on it (it ends the program there on
// a terminating one), then the guest goes on where it was.
uc_err run_guest(uc_engine* uc, uint64_t begin, uint64_t until) {
    Cpu& c = cpu();
    for (;;) {
        running_engine = uc;
        uc_err e = uc_emu_start(uc, begin, until, 0, 0);
        running_engine = nullptr;
        EnginePages& pages = engine_pages();
        if (e != UC_ERR_OK || c.pending || !c.fault.empty() || !(signal_arrived || pages.wrapped)) return e;
        if (pages.wrapped) {
            // IP ran past the end of its segment: it goes on at offset 0.
            pages.wrapped = false;
            uint32_t eip = 0;
            uc_reg_read(uc, UC_X86_REG_EIP, &eip);
            eip &= 0xFFFF;
            uc_reg_write(uc, UC_X86_REG_EIP, &eip);
        }
        if (signal_arrived) {
            signal_arrived = 0;
            terminal::frontend().screen_changed();
        }
        uint16_t cs = 0, ip = 0;
        uc_reg_read(uc, UC_X86_REG_CS, &cs);
        uc_reg_read(uc, UC_X86_REG_IP, &ip);
        begin = linear(cs, ip);
        if (begin == until) return e;
    }
}

uint8_t* memory_of(Family family) {
    return family == Family::ibm ? ibm::far_ptr(0, 0) : pc98::far_ptr(0, 0);
}

// Calls the program's handler at seg_off as an INT would, on a nested run
// of the engine that ends when its IRET comes back to dos_segment:0040h
// and the HLT there.
void call_handler(uint32_t seg_off, Registers& regs) {
    notice_signals();
    Cpu& c = cpu();
    uc_engine* uc = c.uc;
    uc_context* saved = nullptr;
    uc_context_alloc(uc, &saved);
    uc_context_save(uc, saved);
    uint32_t eflags = 0;
    Registers now = read_registers(uc, &eflags);
    Registers entry = now;
    entry.ax = regs.ax, entry.bx = regs.bx, entry.cx = regs.cx, entry.dx = regs.dx;
    entry.si = regs.si, entry.di = regs.di, entry.bp = regs.bp;
    entry.sp = uint16_t(now.sp - 6);
    const uint16_t words[] = {return_offset, dos_segment, uint16_t(eflags)};
    for (int i = 0; i < 3; ++i) set_guest_word(now.ss, uint16_t(entry.sp + 2 * i), words[i]);
    entry.cs = uint16_t(seg_off >> 16);
    entry.ip = uint16_t(seg_off);
    write_back(uc, entry, eflags);
    // No end address: the engine drops and translates again the code at an
    // end address on every start, and never frees that room; the HLT there
    // stops it instead.
    uc_err e = run_guest(uc, linear(entry.cs, entry.ip), never);
    uint32_t after_flags = 0;
    Registers after = read_registers(uc, &after_flags);
    uc_context_restore(uc, saved);
    uc_context_free(saved);
    if (c.pending || !c.fault.empty() || e != UC_ERR_OK) check_stop(e);
    if (linear(after.cs, after.ip) != linear(dos_segment, return_offset + 1))
        fault("the handler at " + address(entry.cs, entry.ip) + " did not return");
    regs = after;
}

// A service wrote [first, first + count): the engine's translations of
// code there go, so that the program runs what was written. Only pages
// code was translated from can hold any.
void drop_translations(uint32_t first, uint32_t count) {
    uc_engine* uc = cpu().uc;
    if (!uc || count == 0) return;
    const EnginePages& pages = engine_pages();
    bool code = !engine_known();
    const uint32_t last = first + count - 1;
    for (uint32_t page = first >> page_bits; !code && page <= (last >> page_bits) && page < page_count; ++page)
        code = pages.code[page];
    if (code) uc_ctl_remove_cache(uc, uint64_t(first), uint64_t(first) + count);
}

// The engine of one run, closed however the run ends.
struct Engine {
    uc_engine* uc = nullptr;
    ~Engine() {
        running_engine = nullptr;
        cpu().uc = nullptr;
        state_in_place() = nullptr;
        attach_guest_memory(nullptr);
        if (uc) uc_close(uc);
    }
};

// The program's name in its environment block.
std::string dos_name(const std::string& name) {
    std::string out = "C:\\";
    for (char ch : name) out += msdos::dos_upper(ch);
    return out;
}

std::string base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

Executable load_executable(Family family, const char* path) {
    Executable exe;
    exe.family = family;
    exe.name = base_name(path);
    cpu().name = exe.name;
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        // Named as the user gave it: which file, wherever it was looked for.
        cpu().name = path;
        fault("cannot open: " + std::string(platform::error_text(errno)));
    }
    // As much as the header says the executable holds (at most 65,535
    // pages of 512 bytes), not what may follow it.
    uint8_t buf[65536];
    size_t want = sizeof buf;
    size_t n;
    while (exe.file.size() < want && (n = std::fread(buf, 1, std::min(sizeof buf, want - exe.file.size()), f)) > 0) {
        exe.file.insert(exe.file.end(), buf, buf + n);
        want = std::max<size_t>(mz_size(exe.file), 28);
    }
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) fault("cannot read");
    MzImage image;
    std::string error;
    if (!parse_mz(exe.file, &image, &error)) fault(error);
    uint16_t top = family == Family::ibm ? ibm_memory_top : pc98_memory_top;
    if (!fits(image, environment_block(dos_name(exe.name).c_str()).size(), top, &error)) fault(error);
    return exe;
}

void run(Executable exe) {
    Cpu& c = cpu();
    c.family = exe.family;
    c.name = exe.name;
    c.pending = nullptr;
    c.fault.clear();

    MzImage image;
    std::string error;
    if (!parse_mz(exe.file, &image, &error)) fault(error);
    uint8_t* memory = memory_of(exe.family);
    uint16_t top = exe.family == Family::ibm ? ibm_memory_top : pc98_memory_top;
    Loaded loaded;
    if (!place(exe.file, image, environment_block(dos_name(exe.name).c_str()), command_tail(), top, memory,
               &loaded, &error))
        fault(error);
    std::vector<uint8_t>().swap(exe.file);   // in the machine's memory now: the engine's start reuses its blocks
    last_stack_segment() = loaded.ss;
    memory[linear(dos_segment, return_offset)] = 0xF4;   // HLT: a handler call returns here

    msdos::Guest guest;
    guest.memory = memory;
    guest.dos_segment = dos_segment;
    guest.environment = loaded.environment;
    guest.environment_paras = loaded.environment_paras;
    guest.psp = loaded.psp;
    guest.program_paras = loaded.program_paras;
    guest.memory_top = top;
    guest.call_handler = call_handler;
    guest.written = drop_translations;
    msdos::start_program(guest);

    Engine engine;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &engine.uc) != UC_ERR_OK) fault("the CPU cannot be started");
    engine_pages() = EnginePages{};
    c.uc = engine.uc;
    // Beyond the machine's memory a page the translator may read ahead
    // into at FFFF:FFFF, before the code that IP wraps is translated again
    // (see the stand-ins below); nothing runs from it or is stored in it.
    // It is a page of ours: one the engine makes itself costs a mapping of
    // its own (some 50 to 130 us at the start).
    alignas(4096) static uint8_t read_ahead_page[1u << page_bits];
    if (uc_mem_map_ptr(engine.uc, 0, memory_size, UC_PROT_ALL, memory) != UC_ERR_OK ||
        uc_mem_map_ptr(engine.uc, memory_size, sizeof read_ahead_page, UC_PROT_READ | UC_PROT_EXEC,
                       read_ahead_page) != UC_ERR_OK)
        fault("the CPU cannot reach the machine's memory");
    uc_hook hook;
    uc_hook_add(engine.uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), nullptr, 1, 0);
    state_in_place() = take_state_in_place(engine.uc);
    took_state_in_place() = state_in_place() != nullptr;

    // DOS's entry: DS = ES = PSP, CS:IP and SS:SP from the header, AX = 0
    // (both FCB drives valid), interrupts on.
    uint16_t zero = 0;
    uc_reg_write(engine.uc, UC_X86_REG_DS, &loaded.psp);
    uc_reg_write(engine.uc, UC_X86_REG_ES, &loaded.psp);
    uc_reg_write(engine.uc, UC_X86_REG_SS, &loaded.ss);
    uc_reg_write(engine.uc, UC_X86_REG_SP, &loaded.sp);
    uc_reg_write(engine.uc, UC_X86_REG_CS, &loaded.cs);
    uc_reg_write(engine.uc, UC_X86_REG_AX, &zero);
    uint32_t eflags = 0x0202;
    uc_reg_write(engine.uc, UC_X86_REG_EFLAGS, &eflags);

    chain_signal_handlers();
    check_stop(run_guest(engine.uc, linear(loaded.cs, loaded.ip), never));
    uint16_t cs = 0, ip = 0;
    uc_reg_read(engine.uc, UC_X86_REG_CS, &cs);
    uc_reg_read(engine.uc, UC_X86_REG_IP, &ip);
    fault("the program halted at " + address(cs, uint16_t(ip - 1)));
}

uint16_t testing::program_stack_segment() { return last_stack_segment(); }

bool testing::registers_in_place() { return took_state_in_place(); }

}  // namespace machine::cpu

// ---- the engine's store path ----------------------------------------------------------
//
// The Unicorn 2.0 of the distribution treats every page as holding
// translated code, so each store of the guest takes the slow path, where
// it looks for translated code to drop and, before that, builds and frees a
// collection of page locks (a tree on the heap) that this engine never
// takes: the profile of the first screen of a scan had half its time there.
// The engine is linked in from its static archive, and the link sends its
// calls of these functions from its other files to the definitions here
// (`--wrap`, see CMakeLists.txt), which reach the engine's own as
// __real_*: they stand in for them, so the collection is an empty token,
// and dropping code on a written page goes on as before (a program that
// rewrites its own code still runs what it wrote). Later versions of the
// engine do the same. The stand-ins know only the 2.0 engine: under any
// other version they hand the call to the engine's own definition.
namespace {

bool engine_known() {
    static const bool known = [] {
        unsigned major = 0, minor = 0;
        uc_version(&major, &minor);
        return major == 2 && minor == 0;
    }();
    return known;
}

}  // namespace

extern "C" {
struct page_collection;
struct uc_struct;
page_collection* __real_page_collection_lock_x86_64(uc_struct*, uint64_t, uint64_t);
void __real_page_collection_unlock_x86_64(page_collection*);
page_collection* __wrap_page_collection_lock_x86_64(uc_struct* uc, uint64_t start, uint64_t end) {
    if (!engine_known()) return __real_page_collection_lock_x86_64(uc, start, end);
    static char token;
    return reinterpret_cast<page_collection*>(&token);
}
void __wrap_page_collection_unlock_x86_64(page_collection* pages) {
    if (!engine_known()) __real_page_collection_unlock_x86_64(pages);
}
}

// The engine's buffer of translated code keeps its own size (1 GiB of
// address space, of which a session touches well under 1 MiB), but not the
// huge pages the 2.0 engine asks for on it: the first translation would
// make the kernel clear a whole 2 MiB page, which cost the start about
// 2 ms and 2 MiB of memory. Besides the buffer the engine asks for them
// only on memory it maps itself (here none: the pages it reaches are all
// ours), so every request for huge pages becomes a request for none,
// which holds where the system gives them unasked too.
extern "C" {
int __real_qemu_madvise(void* address, size_t length, int advice);
int __wrap_qemu_madvise(void* address, size_t length, int advice) {
    if (engine_known() && advice == MADV_HUGEPAGE) return madvise(address, length, MADV_NOHUGEPAGE);
    return __real_qemu_madvise(address, length, advice);
}
}

// The engine's table of translations starts at 32,768 entries, whose
// buckets it clears at the start (half a MiB). It grows by itself when it
// fills up (the engine asks for that), so it starts at 2,048 here, more
// than the translations of a first screen.
extern "C" {
struct qht;
using qht_compare = bool (*)(const void*, const void*);
constexpr unsigned qht_auto_resize = 1;   // the engine's QHT_MODE_AUTO_RESIZE
constexpr size_t translation_table_entries = 2048;
void __real_qht_init(qht* table, qht_compare compare, size_t entries, unsigned mode);
void __wrap_qht_init(qht* table, qht_compare compare, size_t entries, unsigned mode) {
    if (engine_known() && (mode & qht_auto_resize)) entries = std::min(entries, translation_table_entries);
    __real_qht_init(table, compare, entries, mode);
}
}

// The slow path itself. It is there for the pages that hold translated
// code; the 2.0 engine sends every store down it, as it never records a
// page as written. So the page of a store that finds no code there is
// made fast: its entries in the engine's address cache (TLB) lose their
// mark, and its later stores go straight to memory. Before code is
// translated from a fast page, and before a translation that ran over into
// the next page runs, when that page is fast, the whole cache is emptied,
// so that every store takes the slow path again until it finds its page
// without code. (A program's data and stack often begin on the page where
// its code ends: that page stays fast unless a translation reaches it.)
// Real mode maps each address to itself, and the machine's memory is
// the engine's one block at address 0, so a store's page in memory is the
// page of its address too.
extern "C" {
struct CPUState;
struct TranslationBlock;
void tlb_flush_x86_64(CPUState* cpu);
void tlb_set_dirty_x86_64(CPUState* cpu, uint64_t address);

}

// Real-mode code runs inside its 64 KiB segment: after FFFFh its IP goes
// on at 0000h. The engine's translator runs on past the end of the segment
// instead, so a translation that reaches over it is made again with fewer
// instructions, to end right there, and one that would begin beyond it is
// dropped and stops the engine, which run_guest starts again at IP & FFFFh.
// What the 2.0 engine's translations begin with (its TranslationBlock).
namespace {
struct TranslationHead {
    uint64_t pc, cs_base;
    uint32_t flags;
    uint16_t size, icount;
    uint32_t cflags;
};
constexpr uint32_t code_32_bit = 1u << 4;    // the translation flag of 32-bit code
constexpr int instruction_count = 0x7fff;    // the compile flags' instruction limit
constexpr uint64_t segment_end = 0x10000;

// Code is translated from `page`: a fast page goes back to the slow path,
// and with it every page (the engine's cache is emptied whole).
void mark_code(CPUState* cpu, uint64_t page) {
    machine::cpu::EnginePages& pages = machine::cpu::engine_pages();
    if (page >= machine::cpu::page_count) return;
    pages.code[page] = true;
    if (pages.fast[page]) {
        tlb_flush_x86_64(cpu);
        std::memset(pages.fast, 0, sizeof pages.fast);
    }
}

// The page `tb` (translated at pc) ends on, when it ran over into the next
// one; where its head is not the one known, the next page all the same.
void mark_reach(CPUState* cpu, const TranslationBlock* tb, uint64_t pc, uint64_t cs_base, uint32_t flags) {
    const uint64_t first = pc >> machine::cpu::page_bits;
    uint64_t last = first + 1;
    const auto* head = reinterpret_cast<const TranslationHead*>(tb);
    if (tb && head->pc == pc && head->cs_base == cs_base && head->flags == flags)
        last = head->size == 0 ? first : (pc + head->size - 1) >> machine::cpu::page_bits;
    for (uint64_t page = first + 1; page <= last; ++page) mark_code(cpu, page);
}
}  // namespace

extern "C" {
TranslationBlock* __real_tb_gen_code_x86_64(CPUState*, uint64_t, uint64_t, uint32_t, int);
void __real_tb_invalidate_phys_page_fast_x86_64(uc_struct*, page_collection*, uint64_t, int, uintptr_t);
TranslationBlock* __wrap_tb_gen_code_x86_64(CPUState* cpu, uint64_t pc, uint64_t cs_base, uint32_t flags, int cflags) {
    if (!engine_known()) return __real_tb_gen_code_x86_64(cpu, pc, cs_base, flags, cflags);
    machine::cpu::EnginePages& pages = machine::cpu::engine_pages();
    pages.cpu = cpu;
    const uint64_t first = pc >> machine::cpu::page_bits;
    mark_code(cpu, first);
    TranslationBlock* tb = __real_tb_gen_code_x86_64(cpu, pc, cs_base, flags, cflags);
    uc_engine* uc = machine::cpu::cpu().uc;
    if ((flags & code_32_bit) || !uc) {
        mark_reach(cpu, tb, pc, cs_base, flags);
        return tb;
    }
    const uint64_t ip = pc - cs_base;
    if (ip >= segment_end) {
        uc_ctl_remove_cache(uc, pc, pc + 1);
        pages.wrapped = true;
        uc_emu_stop(uc);   // before the translation runs
        return tb;
    }
    for (;;) {
        const auto* head = reinterpret_cast<const TranslationHead*>(tb);
        if (head->pc != pc || head->cs_base != cs_base || head->flags != flags) break;   // another layout
        if (ip + head->size <= segment_end || head->icount <= 1) break;
        int count = head->icount - 1;
        uc_ctl_remove_cache(uc, pc, pc + 1);
        tb = __real_tb_gen_code_x86_64(cpu, pc, cs_base, flags, (cflags & ~instruction_count) | count);
    }
    mark_reach(cpu, tb, pc, cs_base, flags);
    return tb;
}

void __wrap_tb_invalidate_phys_page_fast_x86_64(uc_struct* uc, page_collection* collection, uint64_t start,
                                                int length, uintptr_t return_address) {
    if (engine_known()) {
        machine::cpu::EnginePages& pages = machine::cpu::engine_pages();
        const uint64_t page = start >> machine::cpu::page_bits;
        if (pages.cpu != nullptr && page < machine::cpu::page_count && !pages.code[page]) {
            pages.fast[page] = true;
            tlb_set_dirty_x86_64(static_cast<CPUState*>(pages.cpu), start);
            return;
        }
    }
    __real_tb_invalidate_phys_page_fast_x86_64(uc, collection, start, length, return_address);
}
}

// The engine's check of a segment load, which its write of CS calls with
// its processor's state: where that state lies, for the registers above.
extern "C" {
int __real_uc_check_cpu_x86_load_seg_x86_64(void* state, int segment, int selector);
int __wrap_uc_check_cpu_x86_load_seg_x86_64(void* state, int segment, int selector) {
    if (engine_known()) machine::cpu::seen_state() = static_cast<machine::cpu::EngineState*>(state);
    return __real_uc_check_cpu_x86_load_seg_x86_64(state, segment, selector);
}
}
