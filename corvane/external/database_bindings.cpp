/*
 * Turns a decoded table into nested Lua tables and exposes the table classes to scripts. The grid
 * converter walks the rows in order and passes each cell to PushCell, which leaves one value on
 * the Lua stack. The converter then stores that value, which pops it, so the stack is back at its
 * former height after every cell and row.
 */
#include "corvane/external/database_bindings.h"

#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "corvane/external/database.h"
#include "platform/script/bind.h"

namespace Script {

namespace {

// Leaves one new table on the stack. lua_rawseti pops the integer, so the table is on top again
// for the next round: {7, 9} lands at indices 1 and 2. An empty span gives an empty table, not
// nil.
void PushInts(lua_State* L, std::span<const std::int32_t> ints) {
    lua_createtable(L, static_cast<int>(ints.size()), 0);
    for (std::size_t i = 0; i < ints.size(); ++i) {
        lua_pushinteger(L, ints[i]);
        lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
    }
}

// A cell as the script value of its kind; none becomes nil.
void PushCell(lua_State* L, const Corvane::External::DatabaseTable::CellView& cell) {
    // The cases are alternative numbers of the cell, not type codes of the format: code 31 arrives
    // here as 6 and code 32 as 7.
    switch (cell.index()) {
        case 1:
        case 2:
        case 3:
        case 4:
            lua_pushinteger(L, cell.Integer());
            break;
        case 5:
            Converter<std::string_view>::Push(L, cell.Text());
            break;
        case 6:
            PushInts(L, cell.Ints());
            break;
        case 7:
            lua_createtable(L, static_cast<int>(cell.ArrayCount()), 0);
            for (std::size_t i = 0; i < cell.ArrayCount(); ++i) {
                PushInts(L, cell.Array(i));
                lua_rawseti(L, -2, static_cast<lua_Integer>(i + 1));
            }
            break;
        default:
            lua_pushnil(L);
            break;
    }
}

}  // namespace

/// A decoded grid as an array of rows, each an array of cells (a none cell leaves a hole).
template <>
struct Converter<Corvane::External::DatabaseTable::Grid> {
    static void Push(lua_State* L, const Corvane::External::DatabaseTable::Grid& grid) {
        if (!lua_checkstack(L, 4)) throw ConversionError("script stack overflow");
        lua_createtable(L, static_cast<int>(grid.size()), 0);
        lua_Integer r = 0;
        for (auto row : grid) {
            lua_createtable(L, static_cast<int>(row.size()), 0);
            for (std::size_t c = 0; c < row.size(); ++c) {
                PushCell(L, row[c]);
                // The index follows the column, so later cells keep their places after a nil: 5,
                // none, 7 gives row[1] = 5 and row[3] = 7.
                lua_rawseti(L, -2, static_cast<lua_Integer>(c + 1));
            }
            lua_rawseti(L, -2, ++r);
        }
    }
};

}  // namespace Script

namespace Corvane::External {

void BindDatabase(Script::Domain& domain) {
    Script::Bind<DatabaseTable>(domain, "Corvane.External.DatabaseTable")
        .Static("New", [] { return Engine::Ref<DatabaseTable>(std::make_shared<DatabaseTable>()); })
        .Method("FromBinary",
                [](DatabaseTable& table, std::optional<std::vector<std::uint8_t>> bytes) {
                    // Nil leaves the table unchanged.
                    if (bytes) table.FromBinary(*bytes);
                    return Engine::RefTo(&table);
                })
        .Property("values", &DatabaseTable::values);

    Script::Bind<Database>(domain, "Corvane.External.Database").Static("New", [] {
        return Engine::Ref<Database>(std::make_shared<Database>());
    });
}

}  // namespace Corvane::External
