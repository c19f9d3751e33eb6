// placeholder: replaced by the trace work
