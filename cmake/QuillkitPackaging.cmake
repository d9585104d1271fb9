# Placeholder, filled by the Debian packaging.
