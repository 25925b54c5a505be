#pragma once
// Script bindings of localisation, registered by the boot sequence.
//
//   Corvane.External.I18N         I18N.LoadFile(filename, isDefault) -> loader,
//                                 I18N.Load(key [, args]) -> text,
//                                 I18N.GetLoader(filename) -> loader or nil
//   Corvane.External.I18NLoader   I18NLoader.New(), loader:LoadFile(filename),
//                                 loader:Load(key [, args]) -> text, loader.loaded
//
// `args` is an array of texts (convert numbers with tostring first). A format text that does not
// fit its arguments raises a Lua error naming the format error; scripts that take texts from
// translators guard the call with pcall.

#include "platform/script/domain.h"

namespace Corvane::External {

/// Binds `I18N` and `I18NLoader` in `domain`.
void BindI18N(Script::Domain& domain);

}  // namespace Corvane::External
