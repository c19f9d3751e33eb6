// placeholder: replaced by the processing work
