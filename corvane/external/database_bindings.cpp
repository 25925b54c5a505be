#include "corvane/external/database_bindings.h"

#include <memory>
#include <optional>
#include <vector>

#include "corvane/external/database.h"
#include "platform/script/bind.h"

namespace Script {

/// A table cell pushed as the script value of its kind; none becomes nil.
template <>
struct Converter<Corvane::External::DatabaseTable::Cell> {
    using Cell = Corvane::External::DatabaseTable::Cell;
    static void Push(lua_State* L, const Cell& cell) {
        switch (cell.index()) {
            case 1:
                lua_pushinteger(L, std::get<std::uint8_t>(cell));
                break;
            case 2:
                lua_pushinteger(L, std::get<std::int16_t>(cell));
                break;
            case 3:
                lua_pushinteger(L, std::get<std::int32_t>(cell));
                break;
            case 4:
                lua_pushinteger(L, std::get<std::int64_t>(cell));
                break;
            case 5:
                Converter<std::string>::Push(L, std::get<std::string>(cell));
                break;
            case 6:
                Converter<std::vector<std::int32_t>>::Push(
                    L, std::get<std::vector<std::int32_t>>(cell));
                break;
            case 7:
                Converter<std::vector<std::vector<std::int32_t>>>::Push(
                    L, std::get<std::vector<std::vector<std::int32_t>>>(cell));
                break;
            default:
                lua_pushnil(L);
                break;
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
                    if (bytes) table.FromBinary(*bytes);
                    return Engine::RefTo(&table);
                })
        .Property("values", &DatabaseTable::values);

    Script::Bind<Database>(domain, "Corvane.External.Database").Static("New", [] {
        return Engine::Ref<Database>(std::make_shared<Database>());
    });
}

}  // namespace Corvane::External
