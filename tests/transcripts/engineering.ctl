job 0 start 107 container 0 hold
