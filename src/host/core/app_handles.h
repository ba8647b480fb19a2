#pragma once

// The opaque objects of the application library's C interface, as the host passes them around.
extern "C" {
struct KsAppViewController;
struct KsAppEngine;
struct KsAppView;
struct KsAppRegistrar;
}
