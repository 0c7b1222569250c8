// What the host of a web page adds to the interface of vuriz_host.h, which
// it serves too (programs/browser_host.cpp).
#pragma once

// The exit status of a run that the page's host stopped because only
// waiting processes were left and no command was still to come: a system
// of vuriz would sleep on "CMD" from there on.
inline constexpr int waiting_status = 3;
