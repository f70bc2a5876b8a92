#pragma once

#include <QByteArray>

namespace lumra_test {

// Points the server setting (LUMRA_SERVER) at a local port that refuses
// every connection, reserved for the life of the test program, so a test
// that did not start a server of its own never reaches one (a developer's
// stand-in on the default port). Tests that start a server set the setting
// themselves and come back here when done.
void use_no_server();
QByteArray no_server_host();

} // namespace lumra_test
