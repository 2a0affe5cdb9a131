# The shipped i686 build run under emulation: the e2e scenarios that show what a 32-bit process on 64-bit
# Windows (WoW64) sees, run against the stamped i686 bootstrapper with i686 doubles. The environment is
# i686-env.sh's: a cached chroot with Debian's Wine, qemu-i386 in a binfmt_misc instance of a user
# namespace, and one namespace session with one Wine environment for the whole run.
set(ZN_I686_ENV ${CMAKE_CURRENT_LIST_DIR}/i686-env.sh)
set(ZN_WINE_STATE ${CMAKE_BINARY_DIR}/wine-env)

# Sets the chroot up on a machine that has none yet (a few minutes, once), then starts the session.
add_test(NAME i686_env_start COMMAND ${ZN_I686_ENV} start ${ZN_WINE_STATE} ${CMAKE_BINARY_DIR})
add_test(NAME i686_env_stop COMMAND ${ZN_I686_ENV} stop ${ZN_WINE_STATE})
set_tests_properties(i686_env_start PROPERTIES FIXTURES_SETUP wine LABELS i686 TIMEOUT 1500)
set_tests_properties(i686_env_stop PROPERTIES FIXTURES_CLEANUP wine LABELS i686)

set(ZN_E2E_TIER i686)
set(ZN_E2E_ARCH i686)
set(ZN_E2E_TIMEOUT 300)
set(ZN_E2E_PYTHON /usr/bin/python3) # the chroot's
set(ZN_E2E_LAUNCHER ${ZN_I686_ENV} exec ${ZN_WINE_STATE})
set(ZN_E2E_CASES
  GoodPayloadRunsAndLeavesNothing
  StandardModeShowsTheDialog
  SilentModeNeverShowsTheDialog
  CancelDuringAManyMemberPayload
  NestedArchivesInOrderAndPlace
  DamagedPayloadStartsNothingAndEndsWith130
  ExitCodePassthrough
  RunClearsTheInstallersRedirections
  PlantedDllIsRenamedAndTheRunGoesOn
  PlantedDllThatCannotBeRenamedStopsTheRun
  SystemFolderIsNotScanned
  SwappedExecutableIsNeverRead
  WorkFolderCannotBeSwappedForALink
  RenameListGivesTheInstallerItsName
  MissingRuntimesInstallBothPackagesBeforeTheInstaller
  ProductLoggingReceivesSubscribeConfigAndRecords)
