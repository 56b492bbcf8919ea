battery 0 reconditioning
