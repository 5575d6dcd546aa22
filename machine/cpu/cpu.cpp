// The real-mode CPU: the Unicorn engine in 16-bit mode over the machine's
// real-mode memory, an interrupt hook that hands each INT to the dispatch
// of its service, calls into the program's own handlers (INT 23h, 24h) on
// a nested run, and the run loop that ends on the program's exit, a fault
// or a terminating signal.
//
// Exceptions (the test machine's ProgramExit) never cross the engine: the
// hook catches them, stops the engine and the run loop throws them again.
#include "machine/cpu/cpu.hpp"

#include <dlfcn.h>
#include <signal.h>
#include <unicorn/unicorn.h>

#include <cstdio>
#include <cstring>
#include <exception>

#include "machine/cpu/loader.hpp"
#include "machine/ibm/dispatch.hpp"
#include "machine/ibm/ibm.hpp"
#include "machine/msdos/dispatch.hpp"
#include "machine/msdos/msdos.hpp"
#include "machine/pc98/dispatch.hpp"
#include "machine/pc98/pc98.hpp"
#include "machine/real_memory.hpp"
#include "machine/terminal/frontend.hpp"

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
};

EnginePages& engine_pages() {
    static EnginePages pages;
    return pages;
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

// ---- signals --------------------------------------------------------------------------
//
// The front end's handlers note a terminating signal for the main flow;
// while the guest runs its own code, that flow is inside the engine, so the
// engine is stopped as well and run_guest lets the front end act on the
// signal. Within a service (the interrupt hook) the engine is left alone:
// the service's own waits see the signal.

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

const int register_ids[] = {UC_X86_REG_AX, UC_X86_REG_BX, UC_X86_REG_CX, UC_X86_REG_DX,
                            UC_X86_REG_SI, UC_X86_REG_DI, UC_X86_REG_BP, UC_X86_REG_SP,
                            UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS, UC_X86_REG_CS,
                            UC_X86_REG_IP};
constexpr int register_count = sizeof register_ids / sizeof register_ids[0];

// The fields of Registers in the order of register_ids.
constexpr uint16_t Registers::*register_fields[register_count] = {
    &Registers::ax, &Registers::bx, &Registers::cx, &Registers::dx, &Registers::si,
    &Registers::di, &Registers::bp, &Registers::sp, &Registers::ds, &Registers::es,
    &Registers::ss, &Registers::cs, &Registers::ip};

Registers read_registers(uc_engine* uc, uint32_t* eflags) {
    Registers r;
    void* values[register_count];
    for (int i = 0; i < register_count; ++i) values[i] = &(r.*register_fields[i]);
    uc_reg_read_batch(uc, const_cast<int*>(register_ids), values, register_count);
    uc_reg_read(uc, UC_X86_REG_EFLAGS, eflags);
    r.flags = uint16_t(*eflags);
    return r;
}

// Writes back what a service changed (segment loads cost the engine more).
void write_registers(uc_engine* uc, const Registers& before, const Registers& after, uint32_t eflags) {
    for (int i = 0; i < register_count; ++i) {
        const uint16_t& now = after.*register_fields[i];
        if (now != before.*register_fields[i]) uc_reg_write(uc, register_ids[i], &now);
    }
    if (after.flags != before.flags) {
        uint32_t f = (eflags & 0xFFFF0000u) | after.flags;
        uc_reg_write(uc, UC_X86_REG_EFLAGS, &f);
    }
}

char* hex4(char* out, uint16_t v) {
    std::snprintf(out, 5, "%04X", v);
    return out;
}

std::string address(uint16_t cs, uint16_t ip) {
    char a[5], b[5];
    return std::string(hex4(a, cs)) + ":" + hex4(b, ip);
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
    return what + " at " + address(r.cs, uint16_t(r.ip - 2));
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
        uint32_t eflags = 0;
        Registers r = read_registers(uc, &eflags);
        if (vector == 0x00) {
            c.fault = "divide by zero at " + address(r.cs, r.ip);
        } else if (vector == 0x06) {
            c.fault = "invalid instruction at " + address(r.cs, r.ip);
        } else if (vector > 0xFF) {
            c.fault = "processor exception at " + address(r.cs, r.ip);
        } else {
            Registers before = r;
            if (serve(vector, r) == Served::done) {
                write_registers(uc, before, r, eflags);
                return;
            }
            c.fault = unsupported(vector, before);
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
        if (e != UC_ERR_OK || c.pending || !c.fault.empty() || !signal_arrived) return e;
        signal_arrived = 0;
        terminal::frontend().screen_changed();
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
// of the engine that ends when its IRET comes back to dos_segment:0040h.
void call_handler(uint32_t seg_off, Registers& regs) {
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
    uint8_t* frame = memory_of(c.family) + linear(now.ss, entry.sp);
    const uint16_t words[] = {return_offset, dos_segment, uint16_t(eflags)};
    for (int i = 0; i < 3; ++i) set_real_word(frame + 2 * i, words[i]);
    entry.cs = uint16_t(seg_off >> 16);
    entry.ip = uint16_t(seg_off);
    write_registers(uc, now, entry, eflags);
    uc_err e = run_guest(uc, linear(entry.cs, entry.ip), linear(dos_segment, return_offset));
    uint32_t after_flags = 0;
    Registers after = read_registers(uc, &after_flags);
    uc_context_restore(uc, saved);
    uc_context_free(saved);
    if (c.pending || !c.fault.empty() || e != UC_ERR_OK) check_stop(e);
    if (linear(after.cs, after.ip) != linear(dos_segment, return_offset))
        fault("the handler at " + address(entry.cs, entry.ip) + " did not return");
    regs = after;
}

// The engine of one run, closed however the run ends.
struct Engine {
    uc_engine* uc = nullptr;
    ~Engine() {
        running_engine = nullptr;
        cpu().uc = nullptr;
        if (uc) uc_close(uc);
    }
};

std::string base_name(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

Executable load_executable(Family family, const char* path) {
    Executable exe;
    exe.family = family;
    exe.name = base_name(path);
    // Until it runs, the executable is named as the user gave it.
    cpu().name = path;
    FILE* f = std::fopen(path, "rb");
    if (!f) fault("cannot open: " + std::string(std::strerror(errno)));
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        exe.file.insert(exe.file.end(), buf, buf + n);
        if (exe.file.size() > memory_size) break;   // more than any program the machine holds
    }
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) fault("cannot read");
    MzImage image;
    std::string error;
    if (!parse_mz(exe.file, &image, &error)) fault(error);
    return exe;
}

void run(const Executable& exe) {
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
    std::string dos_name = "C:\\";
    for (char ch : exe.name) dos_name += (ch >= 'a' && ch <= 'z') ? char(ch - 32) : ch;
    Loaded loaded;
    if (!place(exe.file, image, environment_block(dos_name.c_str()), command_tail(), top, memory,
               &loaded, &error))
        fault(error);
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
    msdos::start_program(guest);

    Engine engine;
    if (uc_open(UC_ARCH_X86, UC_MODE_16, &engine.uc) != UC_ERR_OK) fault("the CPU cannot be started");
    engine_pages() = EnginePages{};
    c.uc = engine.uc;
    if (uc_mem_map_ptr(engine.uc, 0, memory_size, UC_PROT_ALL, memory) != UC_ERR_OK)
        fault("the CPU cannot reach the machine's memory");
    uc_hook hook;
    uc_hook_add(engine.uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), nullptr, 1, 0);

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

}  // namespace machine::cpu

// ---- the engine's store path ----------------------------------------------------------
//
// The Unicorn 2.0 of the distribution treats every page as holding
// translated code, so each store of the guest takes the slow path, where
// it looks for translated code to drop and, before that, builds and frees a
// collection of page locks (a tree on the heap) that this engine never
// takes: the profile of the first screen of a scan had half its time there.
// The library reaches both functions through its own symbol table, so
// these definitions stand in for them: the collection is an empty token,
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

template <class Function>
Function engine_own(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {
struct page_collection;
struct uc_struct;
page_collection* page_collection_lock_x86_64(uc_struct* uc, uint64_t start, uint64_t end) {
    using Lock = page_collection* (*)(uc_struct*, uint64_t, uint64_t);
    static const Lock own = engine_known() ? nullptr : engine_own<Lock>("page_collection_lock_x86_64");
    if (own) return own(uc, start, end);
    static char token;
    return reinterpret_cast<page_collection*>(&token);
}
void page_collection_unlock_x86_64(page_collection* pages) {
    using Unlock = void (*)(page_collection*);
    static const Unlock own = engine_known() ? nullptr : engine_own<Unlock>("page_collection_unlock_x86_64");
    if (own) own(pages);
}
}

// The slow path itself. It is there for the pages that hold translated
// code; the 2.0 engine sends every store down it, as it never records a
// page as written. So the page of a store that finds no code there is
// made fast: its entries in the engine's address cache (TLB) lose their
// mark, and its later stores go straight to memory. Before code is
// translated from a fast page, or from the page before it (a translation
// may run over into the next page), the whole cache is emptied, so that
// every store takes the slow path again until it finds its page without
// code. Real mode maps each address to itself, and the machine's memory is
// the engine's one block at address 0, so a store's page in memory is the
// page of its address too.
extern "C" {
struct CPUState;
struct TranslationBlock;
void tlb_flush_x86_64(CPUState* cpu);
void tlb_set_dirty_x86_64(CPUState* cpu, uint64_t address);

TranslationBlock* tb_gen_code_x86_64(CPUState* cpu, uint64_t pc, uint64_t cs_base, uint32_t flags, int cflags) {
    using Translate = TranslationBlock* (*)(CPUState*, uint64_t, uint64_t, uint32_t, int);
    static const Translate own = engine_own<Translate>("tb_gen_code_x86_64");
    if (engine_known()) {
        machine::cpu::EnginePages& pages = machine::cpu::engine_pages();
        pages.cpu = cpu;
        bool flush = false;
        const uint64_t first = pc >> machine::cpu::page_bits;
        for (uint64_t page = first; page <= first + 1 && page < machine::cpu::page_count; ++page) {
            flush |= pages.fast[page];
            pages.code[page] = true;
        }
        if (flush) {
            tlb_flush_x86_64(cpu);
            std::memset(pages.fast, 0, sizeof pages.fast);
        }
    }
    return own(cpu, pc, cs_base, flags, cflags);
}

void tb_invalidate_phys_page_fast_x86_64(uc_struct* uc, page_collection* collection, uint64_t start, int length,
                                         uintptr_t return_address) {
    using Invalidate = void (*)(uc_struct*, page_collection*, uint64_t, int, uintptr_t);
    static const Invalidate own = engine_own<Invalidate>("tb_invalidate_phys_page_fast_x86_64");
    if (engine_known()) {
        machine::cpu::EnginePages& pages = machine::cpu::engine_pages();
        const uint64_t page = start >> machine::cpu::page_bits;
        if (pages.cpu != nullptr && page < machine::cpu::page_count && !pages.code[page]) {
            pages.fast[page] = true;
            tlb_set_dirty_x86_64(static_cast<CPUState*>(pages.cpu), start);
            return;
        }
    }
    own(uc, collection, start, length, return_address);
}
}
