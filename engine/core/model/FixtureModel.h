#pragma once

#include <string>
#include <vector>

#include "core/model/DMXObj.h"

class JsonReply;

namespace zuvaro::dmx {

class FixtureModelMeta;

// A fixture type: a name and its channel groups in channel order. Owned by the
// DmxMng; owns its groups.
class FixtureModel : public DMXObj {
public:
    explicit FixtureModel(DMXObj* owner) : DMXObj(owner) {}
    ~FixtureModel() override;
    FixtureModel(const FixtureModel&) = delete;
    FixtureModel& operator=(const FixtureModel&) = delete;

    void ToJson(JsonReply& out) const;

    // Sum of the groups' channel counts.
    int ChannelCount() const;

    int id = -1;
    std::string name;
    std::vector<FixtureModelMeta*> metas;
};

}  // namespace zuvaro::dmx
