// What a module is to the kernel: its identity, its information block and
// parameters, and the identity stack under which calls into a module run.
#pragma once

#include "hyk/types.h"

// The module-information block: NUL-terminated "key=value" strings in the
// section hyk_modinfo, read by the loader from the file before it loads.
#define HYK_MODINFO_CAT2(a, b) a##b
#define HYK_MODINFO_CAT(a, b) HYK_MODINFO_CAT2(a, b)
#define HYK_MODULE_INFO(text)                                                 \
  __attribute__((section("hyk_modinfo"), used, aligned(1))) static const char \
      HYK_MODINFO_CAT(hyk_modinfo_, __COUNTER__)[] = text

// A parameter: the variable (int32_t or uint32_t, kind int or uint) holds
// its compiled-in default until the loader gives it a value.
#define HYK_MODULE_PARAM(name, kind, ctype, initial, desc) \
  HYK_MODULE_INFO("param_" #name ":" #kind);               \
  HYK_MODULE_INFO("param_desc_" #name "=" desc);           \
  HYK_BEGIN_DECLS HYK_MODULE_VISIBLE ctype name = initial; HYK_END_DECLS

// The tables the loader reads from a module: hykModuleExports, the names
// the module offers (a name and a zero word each), and hykModuleAliases,
// pairs {function, alias} that offer a function under a second name. Both
// end with a null name.
typedef struct hyk_ModuleExport {
  const char *name;
  uintptr_t zero;
} hyk_ModuleExport;
typedef struct hyk_ModuleAlias {
  const char *function;
  const char *alias;
} hyk_ModuleAlias;

HYK_BEGIN_DECLS
// In every module (its stub): the module's own identity, set at load.
extern hyk_ModuleID hyk_ModuleCurrentID;
// A module's tables, when it has them.
extern HYK_MODULE_VISIBLE const hyk_ModuleExport hykModuleExports[];
extern HYK_MODULE_VISIBLE const hyk_ModuleAlias hykModuleAliases[];
// The module's entry points.
HYK_MODULE_VISIBLE HYK_ReturnStatus init_module(void);
HYK_MODULE_VISIBLE void cleanup_module(void);

// The kernel's side.
HYK_ReturnStatus hyk_ModuleGetName(hyk_ModuleID id, char *name, size_t length);
const char *Mod_GetName(hyk_ModuleID id);
HYK_ReturnStatus hyk_ModuleFindByName(const char *name, hyk_ModuleID *id);
HYK_ReturnStatus hyk_ModuleSetHeapID(hyk_ModuleID id, hyk_HeapID heap);
HYK_ReturnStatus hyk_ModuleIncUseCount(hyk_ModuleID id);
HYK_ReturnStatus hyk_ModuleDecUseCount(hyk_ModuleID id);
// Calls into another module run with its identity pushed on the calling
// world's stack.
void hyk_ModulePushId(hyk_ModuleID id);
void hyk_ModulePopId(void);
void World_PushModInf(hyk_ModuleID id);
void World_PopModInf(void);
HYK_END_DECLS
