container 0 forget 2
