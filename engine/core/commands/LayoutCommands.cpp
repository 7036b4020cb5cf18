// "LayoutFixtures": arranges selected fixtures on the layout plane.
#include "JsonRead.h"
#include "core/commands/FixtureLayout.h"
#include "core/manager/DmxMng.h"
#include "core/model/Fixture.h"
#include "core/model/ModelJson.h"

using zuvaro::dmx::Fixture;
using zuvaro::dmx::FixtureLayout;

int DmxMng::OnLayoutFixtures(EventData* ed) {
    if (ed == nullptr) return zu::kFail;
    int method = 0;
    std::vector<int> ids;
    if (!ed->GetInt("method", method) || !zu::json::AppendIntArray(ed->doc, "fixture_ids", ids)) return zu::kFail;
    // Counts the ids as given, repeats included, for every method and before any fixture is looked
    // up.
    if (ids.size() < 4) return zu::kFail;

    FixtureLayout layout(this, std::move(ids));
    // A selection naming a fixture that is gone moves nothing.
    if (!layout.AllFound()) return zu::kFail;
    if (method == 4) {
        int rows = 0, cols = 0;
        if (!ed->GetInt("row_n", rows) || !ed->GetInt("col_n", cols)) return zu::kFail;
        // The corner must be read before Grid overwrites the positions; Shift then moves the
        // finished grid there.
        const FixtureLayout::Point origin = layout.Origin(4);
        layout.Grid(rows, cols);
        layout.Shift(origin);
    } else {
        layout.Arrange(method);
    }

    // The fixtures are already moved at this point; without a callback only the reply is left out.
    if (ed->HasCallback()) {
        std::vector<int> xs, ys, widths, heights;
        // The arrays run in parallel and follow the layout's ascending ids, not the order of the
        // request: ids 9, 2, 5, 7 are reported as 2, 5, 7, 9. The dereference relies on the
        // AllFound check above.
        for (int id : layout.ids()) {
            Fixture* f = nullptr;
            FindFixture(id, f);
            xs.push_back(zuvaro::dmx::model_json::WholeNumber(f->pos_x));
            ys.push_back(zuvaro::dmx::model_json::WholeNumber(f->pos_y));
            widths.push_back(zuvaro::dmx::model_json::WholeNumber(f->width));
            heights.push_back(zuvaro::dmx::model_json::WholeNumber(f->height));
        }
        JsonReply reply;
        reply.AddIntArray("ids", layout.ids());
        reply.AddIntArray("pos_x_array", xs);
        reply.AddIntArray("pos_y_array", ys);
        reply.AddIntArray("width_array", widths);
        reply.AddIntArray("height_array", heights);
        Reply(ed, reply);
    }
    return zu::kOk;
}
