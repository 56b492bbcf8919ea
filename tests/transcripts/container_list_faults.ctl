fail ct 178 errno 5 always
