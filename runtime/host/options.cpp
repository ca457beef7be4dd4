/*
 * Defines the run's single shared options object, which machine_start resets to defaults.
 */
#include "runtime/host/options.h"

HostOptions host_options;
