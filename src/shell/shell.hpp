// The program's life: start-up, the main screen with its command loop, shutdown.
#pragma once

namespace pagerid {

struct app;
struct platform;
struct port_error;

// The system's main; returns the process exit code.
int system_main(platform& pf);

// Start-up and shutdown pieces, in the order main runs them.
void reset_ports(app& a);
void detect_writer(app& a);
void power_up(app& a);
void power_down(app& a);
void mask_irq7(app& a);
void unmask_irq7(app& a);
// A writer port that failed outside an operation (detection, power), said
// on standard output as the start-up failures are.
void report_port_failure(app& a, const port_error& e);
// The open slogan file into the record's slogan lines.
void load_slogan(app& a);

// The main screen.
int prcadd(app& a);
void draw_main_screen(app& a);

}  // namespace pagerid
