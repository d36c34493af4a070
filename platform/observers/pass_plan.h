// SPDX-License-Identifier: MIT
// How many times the choreography plays on the one drive (see
// watched_drive.h): asked when a play has ended whether another follows.
#ifndef SEEKRIG_OBSERVERS_PASS_PLAN_H
#define SEEKRIG_OBSERVERS_PASS_PLAN_H

class pass_plan {
public:
    virtual bool another_pass() = 0;

protected:
    ~pass_plan() = default;
};

#endif
