// The toy module: the frame of a real module over the kernel services
// (parameters, a heap sized by the kernel, a log component, a slab, an
// export, and the locks, containers, timer, helper queue and worlds of
// toy_sched.cpp), built in order by init_module and undone in reverse order
// by cleanup_module or by init_module when a step fails.
#include "hyk/heap.h"
#include "hyk/log.h"
#include "hyk/module.h"
#include "toy_sched.hpp"

HYK_MODULE_INFO("version=1.0.0");
HYK_MODULE_INFO("buildType=release");
HYK_MODULE_INFO("license=ThirdParty:toy");
HYK_MODULE_INFO("nsRequired=" HYK_VENDOR_PREFIX ".hykapi#v2_11_0_0");
HYK_MODULE_INFO("nsProvides=" HYK_VENDOR_PREFIX ".toy#1");
// The range in the description is enforced by init_module: 17 or -1 is replaced by 4 with a
// warning.
HYK_MODULE_PARAM(toy_blocks, int, int32_t, 4, "blocks kept while loaded: [0, 16]");
HYK_MODULE_PARAM(toy_log_level, uint, uint32_t, 3, "log level of the component");
HYK_MODULE_PARAM(toy_leak, uint, uint32_t, 0, "1: leave one 48-byte block behind at unload, 2: leave the hash table");
HYK_MODULE_PARAM(toy_init_result, int, int32_t, 0, "what init_module answers after its checks");

namespace {

constexpr int kMaxBlocks = 16;

// Static, so it starts out zeroed. Its fields are filled in the order in which init_module runs
// its steps, and block_count is the number of valid entries at the front of blocks.
struct toy_state_s {
    hyk_HeapID heap;
    hyk_LogHandle log;
    FastSlab *slab;
    void *slab_object;
    void *blocks[kMaxBlocks];
    int block_count;
} toy;

// Frees from the last block back to the first and leaves block_count at 0, so a second call does
// nothing. The heap must still exist.
void
free_blocks (void)
{
    while (toy.block_count > 0) {
        hyk_HeapFree(toy.heap, toy.blocks[--toy.block_count]);
    }
}

// Takes the heap away from the module before destroying it, so the module never names a heap that
// is gone. What was allocated from it has to be freed first.
void
destroy_heap (void)
{
    hyk_ModuleSetHeapID(hyk_ModuleCurrentID, 0);
    hyk_HeapDestroy(toy.heap);
    toy.heap = 0;
}

// Lets the kernel work out the heap's maximum from the largest set of allocations the module
// makes. On failure the heap may already exist, when only the last call failed, so the caller has
// to look at toy.heap.
HYK_ReturnStatus
create_heap (void)
{
    // Sized for kMaxBlocks rather than toy_blocks, so each accepted parameter value fits. The
    // single 48-byte entry is the block that toy_leak 1 leaves behind.
    const hyk_HeapAllocationDescriptor need[] = {
        {64, 16, kMaxBlocks},
        {48, 16, 1},
        {128, 16, 4},    // the hash table: its record, buckets and entry
    };
    hyk_HeapCreateProps props = {};
    HYK_ReturnStatus status = hyk_HeapDetermineMaxSize(need, 3, &props.maximum);
    if (status != HYK_OK) {
        return status;
    }
    props.type = HYK_HEAP_TYPE_SIMPLE;
    hyk_NameInitialize(&props.name, "toyHeap");
    props.module = hyk_ModuleCurrentID;
    props.creationTimeoutMS = HYK_TIMEOUT_UNLIMITED_MS;
    if ((status = hyk_HeapCreate(&props, &toy.heap)) != HYK_OK) {
        return status;
    }
    return hyk_ModuleSetHeapID(hyk_ModuleCurrentID, toy.heap);
}

HYK_ReturnStatus
register_log (void)
{
    hyk_LogProps props = {};
    hyk_NameInitialize(&props.name, "TOY");
    props.module = hyk_ModuleCurrentID;
    props.heap = toy.heap;
    props.defaultLevel = toy_log_level;
    return hyk_LogRegister(&props, &toy.log);
}

// Creates the slab and keeps one object out of it while the module is loaded. If the object can't
// be had the slab is destroyed here, so the caller undoes only the earlier steps.
HYK_ReturnStatus
make_slab (void)
{
    toy.slab = FastSlab_Create("toySlab", hyk_ModuleCurrentID, 128, 64, 1, 4, nullptr, nullptr);
    if (toy.slab == nullptr) {
        return HYK_NO_MEMORY;
    }
    toy.slab_object = FastSlab_Alloc(toy.slab);
    if (toy.slab_object == nullptr) {
        FastSlab_DestroyWithCheck(toy.slab);
        return HYK_NO_MEMORY;
    }
    return HYK_OK;
}

void
destroy_slab (void)
{
    // The object goes back first, since a slab with objects out answers HYK_BUSY to the destroy.
    FastSlab_Free(toy.slab, toy.slab_object);
    FastSlab_DestroyWithCheck(toy.slab);
}

// Counts a block only once it is allocated, so a failure frees exactly those held. If the third of
// four fails, block_count is 2 and blocks[1] and blocks[0] are freed.
HYK_ReturnStatus
alloc_blocks (void)
{
    for (int i = 0; i < toy_blocks; i++) {
        void *block = hyk_HeapAlloc(toy.heap, 64);
        if (block == nullptr) {
            free_blocks();
            return HYK_NO_MEMORY;
        }
        toy.blocks[toy.block_count++] = block;
    }
    return HYK_OK;
}

}    // namespace

HYK_BEGIN_DECLS

// Offered to other modules; the alias names it twice.
HYK_MODULE_VISIBLE int
Toy_BlockCount (void)
{
    return toy.block_count;
}

// The entry with a null name ends the table, and the alias table below ends the same way.
const hyk_ModuleExport hykModuleExports[] = {
    {"Toy_BlockCount", 0},
    {nullptr, 0},
};
const hyk_ModuleAlias hykModuleAliases[] = {
    {"Toy_BlockCount", "hyk_ToyBlockCount"},
    {nullptr, nullptr},
};

// Builds heap, log, slab, blocks and scheduling in that order. Each failure branch undoes the
// steps before it in reverse, so a new step needs its undo in every later branch and in
// cleanup_module.
HYK_ReturnStatus
init_module (void)
{
    if (toy_blocks < 0 || toy_blocks > kMaxBlocks) {
        _hyk_WarningMessage("Invalid parameter: toy_blocks %d, set to default value 4.\n",
                            toy_blocks);
        toy_blocks = 4;
    }
    HYK_ReturnStatus status = create_heap();
    if (status != HYK_OK) {
        _hyk_AlertMessage("toy: heap: %s\n", hyk_StatusToString(status));
        // Unlike the later steps, create_heap can fail with its heap still standing.
        if (toy.heap != 0) {
            destroy_heap();
        }
        return status;
    }
    if ((status = register_log()) != HYK_OK) {
        // There is no log component yet, so the message goes out without one. The later branches
        // use toy.log and unregister it only after their message.
        _hyk_AlertMessage("toy: log: %s\n", hyk_StatusToString(status));
        destroy_heap();
        return status;
    }
    if ((status = make_slab()) != HYK_OK) {
        _hyk_Alert(toy.log, "toy: slab: %s\n", hyk_StatusToString(status));
        hyk_LogUnregister(toy.log);
        destroy_heap();
        return status;
    }
    if ((status = alloc_blocks()) != HYK_OK) {
        _hyk_Alert(toy.log, "toy: blocks: %s\n", hyk_StatusToString(status));
        destroy_slab();
        hyk_LogUnregister(toy.log);
        destroy_heap();
        return status;
    }
    if ((status = toy_sched_start()) != HYK_OK) {
        _hyk_Alert(toy.log, "toy: scheduling: %s\n", hyk_StatusToString(status));
        free_blocks();
        destroy_slab();
        hyk_LogUnregister(toy.log);
        destroy_heap();
        return status;
    }
    // Comes after every step has succeeded, so a nonzero value makes a fully built module fail its
    // load and take everything down again.
    if (toy_init_result != 0) {
        toy_sched_stop(false);
        free_blocks();
        destroy_slab();
        hyk_LogUnregister(toy.log);
        destroy_heap();
        return static_cast<HYK_ReturnStatus>(toy_init_result);
    }
    hyk_LogLevel(HYK_LOG_URGENCY_NORMAL, toy.log, 1, "toy: loaded with %d blocks\n",
                 toy.block_count);
    // Level 9 is above the default toy_log_level of 3, so this line appears only when the
    // parameter is raised.
    hyk_LogLevel(HYK_LOG_URGENCY_DEBUG, toy.log, 9, "toy: debug detail\n");
    return HYK_OK;
}

// Expects a completed init_module. The heap goes last because blocks, log component and hash table
// were given it or the module that owns it.
void
cleanup_module (void)
{
    if (toy_leak == 1) {
        // The block is meant to stay behind: the loader must name it.
        (void)hyk_HeapAlloc(toy.heap, 48);
    }
    toy_sched_stop(toy_leak == 2);
    free_blocks();
    destroy_slab();
    hyk_LogUnregister(toy.log);
    destroy_heap();
    // The component is already unregistered, so this line is written without it.
    _hyk_LogMessage("toy: unloaded\n");
}

HYK_END_DECLS
