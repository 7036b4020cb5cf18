#pragma once

// A pane window whose own captions, tooltips and column headers follow the language: the
// main frame calls it at start-up and at every language switch, in pane order.
class IPaneLanguage {
public:
    virtual ~IPaneLanguage() = default;
    virtual void ApplyLanguage() = 0;
};
