fail ioctl SENDFIB errno 5
