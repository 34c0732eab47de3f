// READPAR: grainmix reading of the parameter files.
