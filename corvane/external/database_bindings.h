#pragma once
// Script bindings of the data tables, registered by the boot sequence.
//
//   Corvane.External.DatabaseTable   DatabaseTable.New(), table:FromBinary(bytes) -> table,
//                                    table.values
//   Corvane.External.Database        Database.New()
//
// `bytes` is a Lua string (bytes travel as strings). `values` is read-only and builds a fresh
// script table on every read (`values[row][column]`, 1-based like every script array), so
// scripts read it once into a local. Cells keep their width's range: an 8-bit cell is 0-255, a
// 16-bit cell is sign-extended, a 64-bit cell arrives as an exact integer, never a float; a
// cell that holds none is nil.

#include "platform/script/domain.h"

namespace Corvane::External {

/// Binds `DatabaseTable` and `Database` in `domain`.
void BindDatabase(Script::Domain& domain);

}  // namespace Corvane::External
