// placeholder: replaced by the bridge work
