"""The Neighbourhood Algorithm search of tools/invert: configuration, sampler,
model runs, the table of models, figures and the rerun of the best model."""
