#include "cloud/swarm/session_settings.h"

#include <libtorrent/alert.hpp>
#include <libtorrent/posix_disk_io.hpp>
#include <libtorrent/settings_pack.hpp>

#include "cloud/swarm/metadata_store.h"
#include "cloud/swarm/target_filter.h"

namespace xl::cloud {
namespace {

std::string Joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty()) out += ',';
        out += part;
    }
    return out;
}

std::string ListenInterface(std::string host, int port) {
    if (host.empty()) host = "0.0.0.0";
    if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
    return host + ":" + std::to_string(port);
}

}  // namespace

lt::session_params SessionParams(const SwarmConfig& config, const std::string& bind_address,
                                 const std::vector<lt::address>& operator_hosts) {
    lt::settings_pack pack;
    pack.set_str(lt::settings_pack::listen_interfaces,
                 ListenInterface(bind_address, config.listen_port));
    pack.set_bool(lt::settings_pack::enable_dht, config.dht);
    // libtorrent's default names public routers: only the operator's nodes are asked.
    pack.set_str(lt::settings_pack::dht_bootstrap_nodes, Joined(config.dht_bootstrap));
    pack.set_bool(lt::settings_pack::enable_lsd, config.lsd);
    pack.set_bool(lt::settings_pack::enable_upnp, config.upnp);
    pack.set_bool(lt::settings_pack::enable_natpmp, config.upnp);
    pack.set_int(lt::settings_pack::download_rate_limit, config.rate_down);
    pack.set_int(lt::settings_pack::upload_rate_limit, config.rate_up);
    pack.set_int(lt::settings_pack::alert_mask,
                 static_cast<int>(static_cast<std::uint32_t>(
                     lt::alert_category::status | lt::alert_category::error |
                     lt::alert_category::storage | lt::alert_category::piece_progress)));
    pack.set_int(lt::settings_pack::alert_queue_size, 4000);
    pack.set_int(lt::settings_pack::max_metadata_size, kMaxMetadataBytes);
    pack.set_int(lt::settings_pack::connections_limit, kMaxPeerConnections);
    pack.set_int(lt::settings_pack::send_buffer_watermark, kSendBufferBytes);
    pack.set_int(lt::settings_pack::send_buffer_low_watermark, kSendBufferBytes / 4);
    pack.set_int(lt::settings_pack::max_queued_disk_bytes, kQueuedDiskBytes);
    pack.set_int(lt::settings_pack::stop_tracker_timeout, 1);
    // Torrents are never queued: one that is asked for runs at once.
    pack.set_int(lt::settings_pack::active_downloads, -1);
    pack.set_int(lt::settings_pack::active_seeds, -1);
    pack.set_int(lt::settings_pack::active_limit, -1);
    // Pieces are picked by priority from the first one: libtorrent picks a torrent's first few
    // at random otherwise, and they fill a peer's queue ahead of the piece a stream waits for.
    pack.set_int(lt::settings_pack::initial_picker_threshold, 0);
    // A torrent that wants nothing yet (listed, not streamed) keeps its peers: libtorrent does
    // not call a seed back once the torrent wants a file again.
    pack.set_bool(lt::settings_pack::close_redundant_connections, false);
    // A stream that waits must not wait a minute for a peer that hung up on a torrent that
    // wanted nothing then.
    pack.set_int(lt::settings_pack::min_reconnect_time, 2);
    // Seeds hang up on a torrent that wants nothing yet; each hang-up counts as a failure, and
    // after the default three libtorrent would never call that seed again.
    pack.set_int(lt::settings_pack::max_failcount, 1000);
    // Outgoing connections are TCP: a peer without uTP costs a connect timeout first, each
    // time it is called again. Incoming uTP is still taken.
    pack.set_bool(lt::settings_pack::enable_outgoing_utp, false);
    // Peers on loopback and the local network are real peers here.
    pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
    // Trackers a magnet names are checked against the filter too, on each address they resolve
    // to (libtorrent's default, said here because the filter relies on it).
    pack.set_bool(lt::settings_pack::apply_ip_filter_to_trackers, true);
    if (config.allow_private_targets) {
        // A DHT of one's own network: its nodes may share an address or a /24, which the
        // routing table and lookups would otherwise take for an attack, and may sit in class A
        // networks the public internet does not route.
        pack.set_bool(lt::settings_pack::dht_restrict_routing_ips, false);
        pack.set_bool(lt::settings_pack::dht_restrict_search_ips, false);
        pack.set_bool(lt::settings_pack::dht_ignore_dark_internet, false);
    }
    lt::session_params params(std::move(pack));
    if (!config.allow_private_targets) params.ip_filter = PublicOnlyFilter(operator_hosts);
    // Memory-mapped I/O makes resident memory grow with the data read.
    params.disk_io_constructor = lt::posix_disk_io_constructor;
    return params;
}

}  // namespace xl::cloud
