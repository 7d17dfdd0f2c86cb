#pragma once

#include <cstdint>
#include <vector>

#include "host_api/zolmi_desc_receiver.h"

class PluginDesc;

namespace hostkit {

// Collects what enumPluginDescs hands over, in order, nulls kept. Each
// descriptor is answered with `answer`; libraries ignore the answer, which a
// test may vary to show it.
class CollectingReceiver final : public ZUtils::ZolmiPluginDescReceiver {
public:
    explicit CollectingReceiver(std::int32_t answer = 1) : answer_(answer) {}

    std::int32_t receivePluginDesc(PluginDesc* desc) override {
        received.push_back(desc);
        return answer_;
    }
    // The first descriptor handed over, or null when there was none.
    PluginDesc* first() const { return received.empty() ? nullptr : received.front(); }

    std::vector<PluginDesc*> received;

private:
    std::int32_t answer_;
};

}  // namespace hostkit
