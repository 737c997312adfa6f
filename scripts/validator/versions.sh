# Which VST3 SDK the validator is built from (sourced): Debian trixie's vst3sdk source package, by
# its exact version. The cache under ~/.cache/tormel-calvane-validator is keyed by it.
#
# Debian packs the SDK as one source package of several upstream tarballs, one per SDK repository:
# base, cmake, pluginterfaces, public-sdk (public.sdk) and vstgui4, beside a top-level one. The
# validator needs only base, pluginterfaces and public.sdk. The archive this machine reaches serves
# those tarballs but not this revision's .dsc and Debian patches (both 404), so build.sh fetches the
# three tarballs alone, each checked by apt against the SHA-256 in the archive's signed source index.
validator_sdk_version="3.7.10.14+~4.13.3-4"
validator_sdk_suite="trixie"
validator_sdk_components=(base pluginterfaces public-sdk)
