#pragma once

namespace test_support {

// Puts a test process into namespaces of its own, where it may (as root): its own process list
// (PID namespace, with its own /proc), its own network (loopback only, so that the product's fixed
// ports are its own), and its own X socket and compiled-keymap folders, so that its X servers,
// shells and backends meet nothing else that runs on the machine, and nothing else meets them.
// Call at the very start of main, before any thread exists.
//
// As root: this process goes on as the first child of the new namespaces' init, which ends (and with
// it everything left in the namespaces) when that child ends, and passes on its exit status. Listing
// the tests (--gtest_list_tests) stays outside. Where namespaces cannot be made (not root, or not
// allowed), nothing changes and the machine-wide locks of orphan_scan_lock and fixed ports apply.
// Main thread.
void enter_private_namespaces(int argc, char** argv);

// Whether this process (or its parent test process) runs in namespaces made by the call above.
// Any thread.
bool in_private_namespaces();

}  // namespace test_support
