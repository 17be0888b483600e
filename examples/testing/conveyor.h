/* A small control program: a conveyor whose motor (output 0 of slot 0) runs while the start
 * button (input 0) is pressed and the stop switch (input 1) is not. */
#ifndef CONVEYOR_H
#define CONVEYOR_H

/* One scan of the control loop: reads the inputs, writes the motor output. Returns 1, or 0
 * when the module refused the write. */
int conveyor_Scan(void);

#endif
