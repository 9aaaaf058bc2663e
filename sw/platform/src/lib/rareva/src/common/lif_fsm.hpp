// The state machine of an offload LIF class. A class's behaviour is data:
// one table per state mapping events to an action and a next state, turned
// once into a (state x event) matrix whose unnamed cells take the state's
// ANY entry. An action runs the command, sets the status and returns the
// next event, which the machine runs in the state it has just entered.
//
// Ctx is the per-command context the flow-aging LIF passes to its actions;
// the crypto LIFs take none.
#pragma once

#include <cstdint>
#include <vector>

#include "device_fatal.hpp"

// Event 0 ends a chain, event 1 stands for every event a state does not name.
constexpr uint32_t LIF_FSM_EV_NULL = 0;
constexpr uint32_t LIF_FSM_EV_ANY = 1;

// The status codes the common actions answer.
constexpr uint8_t LIF_FSM_STATUS_OK = 0;
constexpr uint8_t LIF_FSM_STATUS_EAGAIN = 9;
constexpr uint8_t LIF_FSM_STATUS_EPERM = 4;

template <typename Lif, typename... Ctx>
class lif_fsm {
public:
    using action_t = uint32_t (Lif::*)(uint32_t event, Ctx *...ctx);
    struct entry_s {
        uint32_t event;
        action_t action;
        uint32_t next_state;
    };
    // A class's enumerations: names[i] is the name of value i.
    struct names_s {
        const char *const *states;
        uint32_t num_states;
        const char *const *events;
        uint32_t num_events;
    };

    // Whether the machine writes its debug line before an action. A class
    // whose actions log by themselves, or not at all, hands its own rule
    // in; without one every action but the class's reject action is logged.
    using logged_t = bool (*)(const Lif &lif, action_t action);

    // tables[s] is the table of state s (null: the state has none), each
    // ended by its NULL event. A table naming an event beyond the last, or
    // one without ANY, ends the process.
    lif_fsm(const names_s &names, const entry_s *const *tables, logged_t logged = nullptr) :
        names_(names), cells_(size_t(names.num_states) * names.num_events), logged_(logged)
    {
        for (uint32_t state = 0; state < names_.num_states; state++) {
            if (tables[state] != nullptr) {
                fill_row(state, tables[state]);
            }
        }
    }

    // In a table, the next state that keeps the current one.
    uint32_t stay(void) const { return names_.num_states + 1; }

    const char *state_name(uint32_t state) const
    {
        return state < names_.num_states ? names_.states[state] : "unknown_state";
    }
    const char *event_name(uint32_t event) const
    {
        return event < names_.num_events ? names_.events[event] : "unknown_event";
    }

    // Runs the event and every event its actions return. The state changes
    // before the action runs, so a failing action still moves the LIF.
    // reject_action is the class's reject action, which logs its own line.
    void run(Lif &lif, uint32_t &state, uint32_t &prev_state, uint32_t event,
             action_t reject_action, Ctx *...ctx) const
    {
        while (event != LIF_FSM_EV_NULL) {
            if (state >= names_.num_states || event >= names_.num_events) {
                device_fatal("Unknown state {} or event {}", state, event);
            }
            prev_state = state;
            const cell_s &c = cells_[size_t(state) * names_.num_events + event];
            if (c.next_state != stay()) {
                state = c.next_state;
            }
            if (c.action == nullptr) {
                device_fatal("Null action for state {} event {}", state_name(prev_state),
                          event_name(event));
            }
            if (logged_ != nullptr ? logged_(lif, c.action) : c.action != reject_action) {
                NIC_LOG_DEBUG("{}: FSM state {} event {}: ", lif.name(),
                              state_name(prev_state), event_name(event));
            }
            event = (lif.*c.action)(event, ctx...);
        }
    }

private:
    struct cell_s {
        action_t action = nullptr;
        uint32_t next_state = 0;
    };

    void fill_row(uint32_t state, const entry_s *table)
    {
        cell_s *row = &cells_[size_t(state) * names_.num_events];
        const entry_s *any = nullptr;
        for (const entry_s *e = table; e->event != LIF_FSM_EV_NULL; e++) {
            if (e->event >= names_.num_events) {
                device_fatal("Unknown event {} for state {}", e->event, state_name(state));
            }
            row[e->event] = {e->action, e->next_state};
            if (e->event == LIF_FSM_EV_ANY) {
                any = e;
            }
        }
        if (any == nullptr) {
            device_fatal("Missing 'any' event for state {}", state_name(state));
        }
        for (uint32_t event = 0; event < names_.num_events; event++) {
            if (row[event].action == nullptr) {
                row[event] = {any->action, any->next_state};
            }
        }
    }

    names_s names_;
    std::vector<cell_s> cells_;
    logged_t logged_;
};

// The actions every LIF class has, with one body each. The class says where
// the command's status lives: set_fsm_status(status, ctx...).
template <typename Lif, typename... Ctx>
class lif_fsm_actions {
protected:
    uint32_t null_action(uint32_t, Ctx *...ctx)
    {
        self().set_fsm_status(LIF_FSM_STATUS_OK, ctx...);
        return LIF_FSM_EV_NULL;
    }
    uint32_t eagain_action(uint32_t, Ctx *...ctx)
    {
        self().set_fsm_status(LIF_FSM_STATUS_EAGAIN, ctx...);
        return LIF_FSM_EV_NULL;
    }
    // The machine leaves its debug line out for this action.
    uint32_t reject_action(uint32_t event, Ctx *...ctx)
    {
        NIC_LOG_ERR("{}: FSM state {} invalid event {}: ", self().name(),
                    Lif::fsm().state_name(self().fsm_prev_state()),
                    Lif::fsm().event_name(event));
        self().set_fsm_status(LIF_FSM_STATUS_EPERM, ctx...);
        return LIF_FSM_EV_NULL;
    }

private:
    Lif &self(void) { return static_cast<Lif &>(*this); }
};
