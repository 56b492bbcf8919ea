job 0 rate new 4000000000
