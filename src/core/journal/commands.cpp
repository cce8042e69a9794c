/*
 * Registers `get_history`, which checks its `limit`, queries the journal and answers with a JSON
 * array in the order of the rows.
 */
#include "core/commands.hpp"
#include "core/journal/journal.hpp"

namespace ivra {

void register_journal_commands(Dispatcher& d) {
  d.add({"get_history", CommandKind::sync, [](AppState& state, const Args& args) -> CommandResult {
           auto limit = args.u32("limit");
           if (!limit) return tl::unexpected(limit.error());
           // The journal is dereferenced below, so a null pointer has to be answered here.
           if (!state.journal) {
             return tl::unexpected(
                 Message(Code::history_unavailable).with_db_error("the journal is not open"));
           }
           auto rows = get_history(*state.journal, *limit);
           if (!rows) return tl::unexpected(rows.error());
           json::Json out = json::Json::array();
           for (const auto& row : *rows) out.push_back(write_operation_record(row));
           return out;
         }});
}

}  // namespace ivra
