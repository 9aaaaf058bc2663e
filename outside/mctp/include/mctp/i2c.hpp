// The I2C binding. Its bus is a UNIX sequenced-packet socket (on the card
// the I2C device "/dev/ncsi", below the card root here): each packet is one
// frame, whose layout mctp/frame.hpp gives.
#pragma once

#include "mctp/mctp.hpp"

struct mctp_binding_i2c;

// Null when out of memory.
mctp_binding_i2c *mctp_i2c_init(void);
void mctp_i2c_free(mctp_binding_i2c *b);
// Connects to the bus at path (a card path); 0 on success, else -1.
int mctp_i2c_open_path(mctp_binding_i2c *b, const char *path);
mctp_binding *mctp_binding_i2c_core(mctp_binding_i2c *b);
// Readable when a frame waits; -1 before open.
int mctp_i2c_get_fd(mctp_binding_i2c *b);
// Reads the frames that wait and hands each message for the local endpoint
// to the receive callback; 0 when the bus is fine (also when nothing came),
// -1 when it failed or the peer closed it.
int mctp_i2c_read(mctp_binding_i2c *b);
